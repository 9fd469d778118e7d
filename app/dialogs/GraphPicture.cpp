#include "app/dialogs/GraphPicture.h"

#include <gvc.h>

#include <memory>

bool CGraphPicture::Render(const std::string& dot, const std::string& format, std::string& out,
                           std::string& error) {
    // Graphviz says what it dislikes on standard error; only errors, then.
    agseterr(AGERR);
    // One context for the process: Graphviz's text layout keeps a pointer to
    // the last font's name, which belongs to the context, and a second context
    // would have it compare a name the first one freed. The context is only
    // used on the user-interface thread.
    static GVC_t* const gvc = gvContext();
    if (!gvc) {
        error = "Graphviz could not start";
        return false;
    }
    std::unique_ptr<Agraph_t, int (*)(Agraph_t*)> graph(agmemread(dot.c_str()), agclose);
    if (!graph) {
        error = "Graphviz could not read the graph";
        return false;
    }
    if (static_cast<size_t>(agnedges(graph.get())) > kMaxEdges) {
        error = "the graph has " + std::to_string(agnedges(graph.get())) +
                " edges, too many to lay out here; export it as DOT, with \"Leave out edges that "
                "other paths stand for\", and lay it out with dot";
        return false;
    }
    if (gvLayout(gvc, graph.get(), "dot") != 0) {
        error = "Graphviz could not lay the graph out";
        return false;
    }
    char* data = nullptr;
    unsigned int length = 0;
    const int rc = gvRenderData(gvc, graph.get(), format.c_str(), &data, &length);
    if (rc == 0 && data) out.assign(data, length);
    gvFreeRenderData(data);
    gvFreeLayout(gvc, graph.get());
    if (rc != 0) {
        error = "Graphviz could not draw the graph as " + format;
        return false;
    }
    return true;
}
