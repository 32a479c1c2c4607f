// Controls that save to files, failed at each step of the file replacement in
// turn: the old file stays whole and no temporary is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ComCtrls.h"
#include "ReplaceFaultLoop.h"
#include "VclTestUtil.h"

namespace {

using terrova::test::TSaveCase;

const TSaveCase kCases[] = {
    {"TTreeView::SaveToFile", "tree.txt",
     [](const std::string& f, int v) {
       TTreeView tree(nullptr);
       TTreeNode* root = tree.Items()->AddChild(nullptr, "Version " + IntToStr(v));
       for (int i = 0; i < 100 * v; ++i) tree.Items()->AddChild(root, "Node " + IntToStr(i));
       tree.SaveToFile(f);
       return true;
     },
     [](const std::string& f, int v) {
       TTreeView tree(nullptr);
       tree.LoadFromFile(f);
       ASSERT_EQ(tree.Items()->Count(), 1 + 100 * v);
       EXPECT_EQ(tree.Items()->Item(0)->Text(), "Version " + IntToStr(v));
     }},
};

class SaveFaults : public vcltest::VclTest {};

TEST_F(SaveFaults, EveryControlWriterKeepsTheOldFileAtEveryFailingStep) {
  std::filesystem::path dir = std::filesystem::path(TERROVA_TEST_OUTPUT) / "vcl" / "save_faults";
  terrova::test::EverySaveCase(dir.string(), kCases);
  std::filesystem::remove_all(dir);
}

}  // namespace
