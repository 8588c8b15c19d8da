// Which valid access-log lines are page views, and the one reason each other
// line is left out, with the agents that real servers log.
#include "extract/page_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

std::ostream& operator<<(std::ostream& out, PageVerdict verdict)
{
  switch (verdict) {
    case PageVerdict::PageView:
      return out << "PageView";
    case PageVerdict::NotPageRequest:
      return out << "NotPageRequest";
    case PageVerdict::NotSuccess:
      return out << "NotSuccess";
    case PageVerdict::StaticAsset:
      return out << "StaticAsset";
    case PageVerdict::CrawlerOrTool:
      return out << "CrawlerOrTool";
  }
  return out << static_cast<int>(verdict);
}

namespace {

const std::string kChrome = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, "
                            "like Gecko) Chrome/126.0.0.0 Safari/537.36";
const std::string kGooglebot =
  "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";

// What follows the size in Combined Log Format.
std::string Combined(const std::string& agent, const std::string& referer = "-")
{
  return " \"" + referer + "\" \"" + agent + "\"";
}

// A copy of text in memory of exactly its size, so that a sanitized build
// reports any byte read past it.
class ExactCopy
{
public:
  explicit ExactCopy(const std::string& text)
    : size_(text.size()), bytes_(std::make_unique<char[]>(text.size()))
  {
    text.copy(bytes_.get(), size_);
  }
  std::string_view View() const { return { bytes_.get(), size_ }; }

private:
  std::size_t size_;
  std::unique_ptr<char[]> bytes_;
};

struct Case
{
  const char* name;
  std::string request;
  int status;
  std::string afterSize;
  PageVerdict verdict;
};

void PrintTo(const Case& line, std::ostream* out)
{
  *out << line.name;
}

// A request and its status, from Chrome.
Case Request(const char* name, std::string request, int status, PageVerdict verdict)
{
  return { name, std::move(request), status, Combined(kChrome), verdict };
}

// What follows the size, on a GET of / answered 200.
Case After(const char* name, std::string afterSize, PageVerdict verdict)
{
  return { name, "GET / HTTP/1.1", 200, std::move(afterSize), verdict };
}

class PageViewRules : public testing::TestWithParam<Case>
{};

TEST_P(PageViewRules, GiveTheVerdict)
{
  const Case& line = GetParam();
  const ExactCopy request(line.request);
  const ExactCopy afterSize(line.afterSize);
  EXPECT_EQ(JudgePageView(request.View(), line.status, afterSize.View()), line.verdict);
  // The judge that remembers agents, the first time and from what it kept.
  PageViewJudge judge;
  EXPECT_EQ(judge(request.View(), line.status, afterSize.View()), line.verdict);
  EXPECT_EQ(judge(request.View(), line.status, afterSize.View()), line.verdict);
}

// Many agents of the same length, people's and crawlers' in turn, more than
// the judge keeps: each gets its own verdict, the first time and again.
TEST(PageViewJudge, KeepsEachAgentsOwnVerdict)
{
  PageViewJudge judge;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 2000; ++i) {
      const bool crawler = i % 2 == 1;
      const std::string number = std::to_string(10000 + i);
      const ExactCopy line(Combined("Mozilla/5.0 (" + number + (crawler ? ") Bot" : ") Box")));
      EXPECT_EQ(judge("GET / HTTP/1.1", 200, line.View()),
                crawler ? PageVerdict::CrawlerOrTool : PageVerdict::PageView)
        << line.View();
    }
  }
}

std::string CaseName(const testing::TestParamInfo<Case>& info)
{
  return info.param.name;
}

constexpr auto kView = PageVerdict::PageView;
constexpr auto kNotPage = PageVerdict::NotPageRequest;
constexpr auto kFailed = PageVerdict::NotSuccess;
constexpr auto kAsset = PageVerdict::StaticAsset;
constexpr auto kProgram = PageVerdict::CrawlerOrTool;

INSTANTIATE_TEST_SUITE_P(
  Requests,
  PageViewRules,
  testing::Values(
    Request("get_path", "GET /index.html HTTP/1.1", 200, kView),
    Request("post_form", "POST /login HTTP/1.1", 200, kView),
    Request("absolute_url", "GET http://example.com/news HTTP/1.1", 200, kView),
    Request("https_url_in_capitals", "GET HTTPS://example.com/ HTTP/1.1", 200, kView),
    Request("http_0_9_without_protocol", "GET /history/apollo/", 200, kView),
    Request("head", "HEAD / HTTP/1.1", 200, kNotPage),
    Request("options_star", "OPTIONS * HTTP/1.1", 200, kNotPage),
    Request("connect", "CONNECT example.com:443 HTTP/1.1", 200, kNotPage),
    Request("pri_of_http2", "PRI * HTTP/2.0", 400, kNotPage),
    Request("lowercase_method", "get / HTTP/1.1", 200, kNotPage),
    Request("get_star", "GET * HTTP/1.1", 200, kNotPage),
    Request("get_host_only", "GET example.com HTTP/1.1", 200, kNotPage),
    Request("get_without_target", "GET", 200, kNotPage),
    Request("get_empty_target", "GET  HTTP/1.1", 200, kNotPage),
    Request("dash_of_a_timeout", "-", 408, kNotPage),
    Request("tls_bytes", R"(\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03)", 400, kNotPage)),
  CaseName);

INSTANTIATE_TEST_SUITE_P(
  Statuses,
  PageViewRules,
  testing::Values(Request("no_content_204", "POST /comment HTTP/1.1", 204, kView),
                  Request("not_modified_304", "GET / HTTP/1.1", 304, kView),
                  Request("switching_101", "GET /chat HTTP/1.1", 101, kFailed),
                  Request("moved_301", "GET /old HTTP/1.1", 301, kFailed),
                  Request("found_302", "GET /login HTTP/1.1", 302, kFailed),
                  Request("not_found_404", "GET /missing HTTP/1.1", 404, kFailed),
                  Request("error_500", "GET / HTTP/1.1", 500, kFailed)),
  CaseName);

INSTANTIATE_TEST_SUITE_P(
  Assets,
  PageViewRules,
  testing::Values(
    Request("css", "GET /static/site.css HTTP/1.1", 200, kAsset),
    Request("any_case", "GET /img/PHOTO.JPG HTTP/1.1", 200, kAsset),
    Request("longest_with_digit", "GET /fonts/body.Woff2 HTTP/1.1", 200, kAsset),
    Request("before_query", "GET /app.js?v=3 HTTP/1.1", 200, kAsset),
    Request("before_fragment", "GET /feed.xml#latest HTTP/1.1", 200, kAsset),
    Request("not_modified", "GET /favicon.ico HTTP/1.1", 304, kAsset),
    Request("url_path", "GET https://example.com/img/logo.png HTTP/1.1", 200, kAsset),
    Request("page", "GET /blog/2025/03/a-post.html HTTP/1.1", 200, kView),
    Request("extension_in_query", "GET /view?file=site.css HTTP/1.1", 200, kView),
    Request("extension_in_folder", "GET /styles.css/print HTTP/1.1", 200, kView),
    Request("folder_named_like_asset", "GET /old.css/ HTTP/1.1", 200, kView),
    Request("longer_extension", "GET /report.cssx HTTP/1.1", 200, kView),
    Request("shorter_extension", "GET /main.c HTTP/1.1", 200, kView),
    Request("url_host_is_not_a_path", "GET http://maps.example.map HTTP/1.1", 200, kView)),
  CaseName);

// The agents as servers log them.
INSTANTIATE_TEST_SUITE_P(
  Agents,
  PageViewRules,
  testing::Values(
    After("chrome_desktop", Combined(kChrome), kView),
    After("firefox",
          Combined("Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0"),
          kView),
    After(
      "safari_iphone",
      Combined(
        "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
        "Gecko) Version/17.5 Mobile/15E148 Safari/604.1"),
      kView),
    After("chrome_android",
          Combined("Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
                   "Chrome/126.0.0.0 Mobile Safari/537.36"),
          kView),
    After("googlebot", Combined(kGooglebot), kProgram),
    After(
      "googlebot_smartphone",
      Combined(
        "Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like "
        "Gecko) Chrome/126.0.6478.126 Mobile Safari/537.36 (compatible; Googlebot/2.1; "
        "+http://www.google.com/bot.html)"),
      kProgram),
    After("bingbot",
          Combined("Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)"),
          kProgram),
    After("ahrefsbot",
          Combined("Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)"),
          kProgram),
    After("baiduspider",
          Combined(
            "Mozilla/5.0 (compatible; Baiduspider/2.0; +http://www.baidu.com/search/spider.html)"),
          kProgram),
    After("yahoo_slurp",
          Combined(
            "Mozilla/5.0 (compatible; Yahoo! Slurp; http://help.yahoo.com/help/us/ysearch/slurp)"),
          kProgram),
    After("grapeshot_crawler",
          Combined("GrapeshotCrawler/2.0 (+http://www.grapeshot.co.uk/crawler.php)"),
          kProgram),
    After("uptimerobot",
          Combined("Mozilla/5.0+(compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)"),
          kProgram),
    After("prtg",
          Combined("Mozilla/5.0 (compatible; PRTG Network Monitor (www.paessler.com); Windows)"),
          kProgram),
    After("headless_chrome",
          Combined("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                   "HeadlessChrome/126.0.0.0 Safari/537.36"),
          kProgram),
    After("facebook_link_preview",
          Combined("facebookexternalhit/1.1 (+http://www.facebook.com/externalhit_uatext.php)"),
          kProgram),
    After("curl", Combined("curl/8.5.0"), kProgram),
    After("wget", Combined("Wget/1.21.3"), kProgram),
    After("python_requests", Combined("python-requests/2.31.0"), kProgram),
    After("go_http_client", Combined("Go-http-client/1.1"), kProgram),
    After("apache_httpclient", Combined("Apache-HttpClient/4.5.14 (Java/17.0.9)"), kProgram),
    After("empty", Combined(""), kProgram),
    After("dash", Combined("-"), kProgram)),
  CaseName);

// Where the agent is in what follows the size.
INSTANTIATE_TEST_SUITE_P(
  Fields,
  PageViewRules,
  testing::Values(
    After("common_log_format", "", kView),
    After("referer_only", " \"-\"", kView),
    After("marker_in_referer", Combined(kChrome, "https://www.google.com/bot.html"), kView),
    After("marker_in_field_after_agent",
          Combined(kChrome) + " \"robots.example.net\" 0.012",
          kView),
    After("tool_before_field_after_agent", Combined("curl/8.5.0") + " \"203.0.113.9\"", kProgram),
    After("escaped_quotes_in_agent",
          Combined(R"(Mozilla/5.0 (\"compatible\" Googlebot/2.1))"),
          kProgram),
    After("unescaped_quotes_in_referer_of_older_servers",
          Combined(kChrome, R"(http://a.example/?q="x")"),
          kView),
    After("unescaped_quotes_in_agent_of_older_servers",
          Combined(R"(Mozilla/5.0 ("compatible"; Googlebot/2.1))"),
          kProgram),
    After("agent_of_a_line_cut_short",
          " \"-\" \"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.go",
          kProgram)),
  CaseName);

// A line that breaks several rules counts under the first of them.
INSTANTIATE_TEST_SUITE_P(Precedence,
                         PageViewRules,
                         testing::Values(Case{ "head_for_missing_asset_by_curl",
                                               "HEAD /favicon.ico HTTP/1.1",
                                               404,
                                               Combined("curl/8.5.0"),
                                               kNotPage },
                                         Case{ "missing_asset_for_googlebot",
                                               "GET /favicon.ico HTTP/1.1",
                                               404,
                                               Combined(kGooglebot),
                                               kFailed },
                                         Case{ "asset_for_googlebot",
                                               "GET /static/site.css HTTP/1.1",
                                               200,
                                               Combined(kGooglebot),
                                               kAsset }),
                         CaseName);

// The agent and the path are searched many bytes at a time: a marker, an
// agent's end or an extension must be found wherever it falls, in fields of
// every length, without reading past them.
TEST(PageViewSearch, FindsAMarkerAtEveryPlaceOfAnAgent)
{
  const std::string filler = "Mozilla/5.0 (Mobile; Safari) AppleWebKit ";
  for (const std::string_view marker : { "Bot", "HEADLESS" }) {
    for (std::size_t size = 1; size < 3 * filler.size(); ++size) {
      std::string agent;
      while (agent.size() < size) {
        agent += filler;
      }
      agent.resize(size);
      // Shifting the agent against the blocks it is read in.
      const std::string referer = std::string(size % 17, 'r');
      const ExactCopy person(Combined(agent, referer) + " \"" + std::string(marker) + "\"");
      ASSERT_EQ(JudgePageView("GET / HTTP/1.1", 200, person.View()), PageVerdict::PageView)
        << person.View();
      for (std::size_t at = 0; at + marker.size() <= size; ++at) {
        std::string program = agent;
        program.replace(at, marker.size(), marker);
        // Its field closed, and cut short before its closing quote.
        const std::string field = Combined(program, referer);
        for (const ExactCopy& line :
             { ExactCopy(field), ExactCopy(field.substr(0, field.size() - 1)) }) {
          ASSERT_EQ(JudgePageView("GET / HTTP/1.1", 200, line.View()), PageVerdict::CrawlerOrTool)
            << line.View();
        }
      }
    }
  }
}

TEST(PageViewSearch, FindsTheExtensionOfAPathOfEveryLength)
{
  for (std::size_t size = 0; size < 40; ++size) {
    const std::string path = "/" + std::string(size, 'a');
    for (const std::string_view end : { "", "?v=3.1", " HTTP/1.1" }) {
      const ExactCopy asset("GET " + path + ".css" + std::string(end));
      EXPECT_EQ(JudgePageView(asset.View(), 200, ""), PageVerdict::StaticAsset) << asset.View();
      const ExactCopy page("GET " + path + ".html" + std::string(end));
      EXPECT_EQ(JudgePageView(page.View(), 200, ""), PageVerdict::PageView) << page.View();
    }
  }
}

} // namespace
