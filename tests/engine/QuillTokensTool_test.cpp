/*
 * Runs the quill-tokens program on a sample script through a pipe and looks for selected lines in
 * what it prints; it is skipped when the program was not built.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

// The quill-tokens program prints kind, text and line:col of every token.
TEST(QuillTokensTool, PrintsTokensOfAFile) {
  const std::filesystem::path tool = std::filesystem::path(TERROVA_BINARY_DIR) / "bin" / "quill-tokens";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "quill-tokens not built";
  const std::filesystem::path sample = std::filesystem::path(TERROVA_TEST_DATA) / "script" / "sample.pas";
  // Error output is merged in, so it is part of the searched text.
  std::string cmd = tool.string() + " " + sample.string() + " 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  EXPECT_EQ(pclose(f), 0);
  // Tabs separate the fields, and an empty text, as for "end", keeps both of its tabs.
  for (const char* line : {"reserved(68)\tprogram\t1:1\n", "string\t'it''s'#13#10\t3:11\n", "integer\t$FF\t6:20\n",
                           "real\t1e3\t6:26\n", "asm\teax,\t8:11\n", "comment\t{$ENDIF}\t7:41\n", "end\t\t10:1\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
  EXPECT_EQ(out.find("X := 2"), std::string::npos);
}
