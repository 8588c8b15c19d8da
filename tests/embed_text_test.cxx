// The build's embedding of the page's texts (cmake/embed_text.cmake): a
// script that would end or change its <script> element on the page fails the
// build, in any letter case; any other text is embedded byte for byte.
#include "child_process.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::filesystem::path kCmake = PAGEHIT_CMAKE;
const std::filesystem::path kEmbedText = PAGEHIT_EMBED_TEXT;

struct Case
{
  const char* name;
  const char* text;
  bool script;         // embedded as a script
  const char* refused; // the marker the build names, or null where it embeds the text
};

void PrintTo(const Case& c, std::ostream* out)
{
  *out << c.name;
}

class EmbedText : public testing::TestWithParam<Case>
{};

TEST_P(EmbedText, RefusesAScriptThatWouldLeaveItsElement)
{
  const ScratchDir dir;
  dir.Write("input.txt", GetParam().text);
  std::vector<std::string> args = {
    "-DINPUT=input.txt", "-DOUTPUT=embedded.cxx", "-DNAME=kText", "-DHEADER=text.h", "-P",
    kEmbedText.string()
  };
  if (GetParam().script) {
    args.insert(args.begin(), "-DSCRIPT=ON");
  }
  const auto result = ChildProcess(kCmake, args, dir.Path()).Finish(30s);
  if (GetParam().refused != nullptr) {
    EXPECT_NE(result.status, std::optional<int>(0));
    EXPECT_NE(result.err.find(std::string("input.txt holds \"") + GetParam().refused +
                              "\", which cannot go inside a <script> element"),
              std::string::npos)
      << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "embedded.cxx"));
    return;
  }
  EXPECT_EQ(result.status, std::optional<int>(0)) << result.err;
  const std::string source = Contents(dir.Path() / "embedded.cxx");
  std::string bytes;
  for (const unsigned char c : std::string(GetParam().text)) {
    const char* hex = "0123456789abcdef";
    bytes += std::string("'\\x") + hex[c >> 4] + hex[c & 15] + "',";
  }
  EXPECT_NE(source.find("{ " + bytes + " 0 }"), std::string::npos) << source;
  EXPECT_NE(source.find("const std::string_view kText(kBytes, " +
                        std::to_string(std::string(GetParam().text).size()) + ");"),
            std::string::npos)
    << source;
}

INSTANTIATE_TEST_SUITE_P(
  Texts,
  EmbedText,
  testing::Values(
    Case{ "ScriptEndingItsElement", "a();</script><script>b();", true, "</script" },
    Case{ "ScriptEndingItInCapitals", "a = '</SCRIPT >';", true, "</script" },
    Case{ "ScriptOpeningAComment", "a = '<!--';", true, "<!--" },
    Case{ "ScriptWithItsSlashEscaped", "a = '<\\/script>' + \"<\" + \"!--\";", true, nullptr },
    Case{ "PageSkeletonWithItsScripts", "<script>{{script}}</script><!-- -->", false, nullptr }),
  [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
