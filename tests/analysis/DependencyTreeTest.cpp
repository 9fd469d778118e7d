/*
 * Checks how a tree of module names is built from backslash-separated paths and how copies of it
 * share nodes. A path is split into parts, and each part after the first selects or adds a child
 * under the node before it. The test paths begin with a backslash, so their first part is empty
 * and becomes the root's name. Everything runs in memory, without module files.
 */
#include <gtest/gtest.h>

#include "analysis/module/DependencyTree.h"

namespace {

std::vector<std::string> Names(const DependencyNode& node) {
    std::vector<std::string> out;
    for (const auto& child : node.m_apChildren) out.push_back(child->m_strName);
    return out;
}

TEST(DependencyTreeTest, SplitPathKeepsEmptyParts) {
    std::vector<std::string> parts;
    EXPECT_TRUE(DependencyTree::SplitPath("\\APP.EXE\\KERNEL32.DLL", parts));
    EXPECT_EQ(parts, (std::vector<std::string>{"", "APP.EXE", "KERNEL32.DLL"}));
    // Emptied so that the second result doesn't depend on whether SplitPath clears its output or
    // appends to it.
    parts.clear();
    DependencyTree::SplitPath("A\\\\B\\", parts);
    EXPECT_EQ(parts, (std::vector<std::string>{"A", "", "B", ""}));
}

TEST(DependencyTreeTest, InsertPathBuildsOneNodePerDistinctName) {
    DependencyTree tree;
    EXPECT_EQ(tree.GetRoot(), nullptr);
    tree.InsertPath("\\APP.EXE");
    tree.InsertPath("\\APP.EXE\\B.DLL");
    tree.InsertPath("\\APP.EXE\\A.DLL");
    tree.InsertPath("\\APP.EXE\\B.DLL");
    tree.InsertPath("\\APP.EXE\\b.dll");  // names are matched exactly
    ASSERT_NE(tree.GetRoot(), nullptr);
    EXPECT_EQ(tree.GetRoot()->m_strName, "");
    EXPECT_EQ(Names(*tree.GetRoot()), (std::vector<std::string>{"APP.EXE"}));
    EXPECT_EQ(Names(*tree.GetRoot()->m_apChildren[0]),
              (std::vector<std::string>{"B.DLL", "A.DLL", "b.dll"}));
}

TEST(DependencyTreeTest, ANodeTakesMoreThan260Children) {
    DependencyTree tree;
    for (int i = 0; i < 1000; ++i)
        tree.InsertParts({"", "APP.EXE", "M" + std::to_string(i) + ".DLL"});
    const DependencyNode& app = *tree.GetRoot()->m_apChildren[0];
    ASSERT_EQ(app.m_apChildren.size(), 1000u);
    EXPECT_EQ(app.m_apChildren[999]->m_strName, "M999.DLL");
}

TEST(DependencyTreeTest, CopiesShareNodesUntilTheLastLetsGo) {
    DependencyTree a;
    a.InsertPath("\\APP.EXE");
    DependencyTree b = a;
    EXPECT_EQ(a.GetRoot(), b.GetRoot());
    // Free lets go of a's hold only: a's root turns null while b still reaches the shared nodes.
    a.Free();
    EXPECT_EQ(a.GetRoot(), nullptr);
    ASSERT_NE(b.GetRoot(), nullptr);
    EXPECT_EQ(b.GetRoot()->m_apChildren[0]->m_strName, "APP.EXE");
}

}  // namespace
