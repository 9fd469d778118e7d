#pragma once

#include <string>

/// A graph in DOT laid out and drawn by Graphviz's own library (dot's layout):
/// SVG or PNG bytes.
class CGraphPicture {
public:
    /// How many edges a picture is drawn for at most: dot's layout grows
    /// faster than the graph, and a picture of more cannot be read anyway.
    static constexpr size_t kMaxEdges = 5000;

    /// Lays dot out and draws it as format ("svg" or "png") into out. False
    /// with the reason in error when it cannot.
    static bool Render(const std::string& dot, const std::string& format, std::string& out,
                       std::string& error);
};
