// Which valid access-log lines count, and the one reason each other line is
// left out: the page-view rules with the agents and paths that real servers
// log, the site, and the user's own rules; and the manual's lists of the
// rules against the tables.
#include "extract/page_view.h"
#include "extract/page_view_rules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <string>

// Checks LineJudge mostly by table: a row becomes a Case, LineRules feeds its parts to a judge,
// and the verdict must equal the one in the row. The small builders stack on one another, from
// Path through Request to Line, with After and Ruled also ending in Line, so that a row spells out
// just what it tests. Strings reach the code under test mainly through ExactCopy, which makes its
// memory bounds part of the check. Further tests generate agents and paths in loops to reach the
// judge's stored verdicts and every word position, and the last one compares the rule tables with
// the manual's text. The printing operator here turns a verdict in a failure message into its
// name.
std::ostream& operator<<(std::ostream& out, LineVerdict verdict)
{
  // Indexed by the verdict's number, so the names must stand in the order of the enumerators. One
  // name too many does not compile, but one too few leaves a null pointer in the last slot, which
  // must not be streamed.
  constexpr std::array<const char*, kBuiltInVerdicts> kNames = {
    "Counted",     "OtherSite",   "NotPageRequest", "NotSuccess",
    "ProgramPath", "StaticAsset", "Download",       "CrawlerOrTool",
  };
  // Numbers from kBuiltInVerdicts upwards stand for the user's own rules, counted from 0:
  // kBuiltInVerdicts + 2 prints as ExcludedBy(2).
  const auto slot = static_cast<std::size_t>(verdict);
  return slot < kBuiltInVerdicts ? out << kNames[slot]
                                 : out << "ExcludedBy(" << slot - kBuiltInVerdicts << ")";
}

namespace {

// A browser's agent that the page-view rules let through, so in rows built on it the verdict comes
// from the request, the status, the site or the user's rules.
const std::string kChrome = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, "
                            "like Gecko) Chrome/126.0.0.0 Safari/537.36";
// An agent that is enough by itself for kProgram. The precedence rows use it to show that an
// earlier rule wins over the agent's.
const std::string kGooglebot =
  "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";

// What follows the size in Combined Log Format.
std::string Combined(const std::string& agent, const std::string& referer = "-")
{
  // The leading space belongs to the text, because it starts directly after the size:
  // Combined("curl/8.5.0") gives a space, "-" in quotes, a space and the agent in quotes. Quotes
  // inside the arguments are not escaped, which the rows for older servers rely on.
  return " \"" + referer + "\" \"" + agent + "\"";
}

// A copy of text in memory of exactly its size, so that a sanitized build
// reports any byte read past it.
class ExactCopy
{
public:
  // An empty text gives a block of no bytes with a pointer that is not null, so for an empty field
  // reading even one byte is out of bounds.
  explicit ExactCopy(const std::string& text)
    : size_(text.size()), bytes_(std::make_unique<char[]>(text.size()))
  {
    // std::string::copy adds no terminating null, so the block ends with the last character. Code
    // that looked for a terminator would run out of it.
    text.copy(bytes_.get(), size_);
  }
  // The view points into this object's block and is valid only as long as the object lives.
  std::string_view View() const { return { bytes_.get(), size_ }; }

private:
  std::size_t size_;
  std::unique_ptr<char[]> bytes_;
};

// Rules with just the page-view switch set and the other members at their defaults, so no site or
// rule of the user's takes part.
CountRules Pages()
{
  CountRules rules;
  rules.pages = true;
  return rules;
}

// One row of the tables. The defaults describe a successful request under the page-view rules on a
// line without a site, and the builders overwrite what a row needs to differ.
struct Case
{
  // Becomes part of the GoogleTest name through CaseName, so it may hold only letters, digits and
  // underscores and must be unique within its instantiation. The same name in two instantiations,
  // as url_path, is fine.
  const char* name = "";
  std::string request;
  int status = 200;
  // Either empty, as in Common Log Format, or starting with the space that follows the size.
  std::string afterSize;
  LineVerdict verdict = LineVerdict::Counted;
  CountRules rules = Pages();
  // The site as the log writes it, with its port, as in example.com:443. It plays no part while
  // rules.sites is empty.
  std::string site;
};

// A line's request, status and what follows its size, with --pages.
Case Line(const char* name,
          std::string request,
          int status,
          std::string afterSize,
          LineVerdict verdict)
{
  // Rules and site keep their defaults here; Ruled replaces them afterwards.
  Case line;
  line.name = name;
  line.request = std::move(request);
  line.status = status;
  line.afterSize = std::move(afterSize);
  line.verdict = verdict;
  return line;
}

// GoogleTest finds this through the argument's type, so it must stay in the same namespace as
// Case. Without it a failing row would be printed as raw bytes.
void PrintTo(const Case& line, std::ostream* out)
{
  *out << line.name;
}

// A request and its status, from Chrome.
Case Request(const char* name, std::string request, int status, LineVerdict verdict)
{
  return Line(name, std::move(request), status, Combined(kChrome), verdict);
}

// A GET of path answered 200, from Chrome.
Case Path(const char* name, const std::string& path, LineVerdict verdict)
{
  // The path is put into the request line as it stands, so a row may also pass a whole URL, a
  // query or a fragment.
  return Request(name, "GET " + path + " HTTP/1.1", 200, verdict);
}

// What follows the size, on a GET of / answered 200.
Case After(const char* name, std::string afterSize, LineVerdict verdict)
{
  // The request and status pass the rules by themselves, so the verdict depends on the fields
  // after the size alone.
  return Line(name, "GET / HTTP/1.1", 200, std::move(afterSize), verdict);
}

class LineRules : public testing::TestWithParam<Case>
{};

// Every row of every instantiation below runs through this body, so a new rule usually needs only
// new rows.
TEST_P(LineRules, GiveTheVerdict)
{
  const Case& line = GetParam();
  // Three separate blocks rather than one line, so that reading from one field into the next also
  // leaves the memory it was given.
  const ExactCopy site(line.site);
  const ExactCopy request(line.request);
  const ExactCopy afterSize(line.afterSize);
  // A judge that knows no agent, and one that kept the agent's verdict.
  LineJudge judge(line.rules);
  EXPECT_EQ(judge(site.View(), request.View(), line.status, afterSize.View()), line.verdict);
  // The same call on the same judge on purpose: the agent has been seen by now, and a verdict the
  // judge has kept must equal the one it worked out.
  EXPECT_EQ(judge(site.View(), request.View(), line.status, afterSize.View()), line.verdict);
}

std::string CaseName(const testing::TestParamInfo<Case>& info)
{
  return info.param.name;
}

// Short names for the table rows. Two are easily confused: kForPrograms is about the path that was
// asked for, as /robots.txt, while kProgram is about the agent that asked.
constexpr auto kCounted = LineVerdict::Counted;
constexpr auto kOtherSite = LineVerdict::OtherSite;
constexpr auto kNotPage = LineVerdict::NotPageRequest;
constexpr auto kFailed = LineVerdict::NotSuccess;
constexpr auto kForPrograms = LineVerdict::ProgramPath;
constexpr auto kAsset = LineVerdict::StaticAsset;
constexpr auto kDownload = LineVerdict::Download;
constexpr auto kProgram = LineVerdict::CrawlerOrTool;

// The rows with status 400 or 408 expect kNotPage and not kFailed, because the request is judged
// before the status. A GET without a protocol is accepted, but the target must be a path or a URL.
// In tls_bytes the raw string holds backslashes and hex digits as text, the way servers log such
// bytes, and not the bytes themselves.
INSTANTIATE_TEST_SUITE_P(
  Requests,
  LineRules,
  testing::Values(
    Request("get_path", "GET /index.html HTTP/1.1", 200, kCounted),
    Request("post_form", "POST /login HTTP/1.1", 200, kCounted),
    Request("absolute_url", "GET http://example.com/news HTTP/1.1", 200, kCounted),
    Request("https_url_in_capitals", "GET HTTPS://example.com/ HTTP/1.1", 200, kCounted),
    Request("http_0_9_without_protocol", "GET /history/apollo/", 200, kCounted),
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

// 304 counts like a 2xx answer, since the visitor sees the page from the browser's cache. The
// redirects 301 and 302 do not count.
INSTANTIATE_TEST_SUITE_P(
  Statuses,
  LineRules,
  testing::Values(Request("no_content_204", "POST /comment HTTP/1.1", 204, kCounted),
                  Request("not_modified_304", "GET / HTTP/1.1", 304, kCounted),
                  Request("switching_101", "GET /chat HTTP/1.1", 101, kFailed),
                  Request("moved_301", "GET /old HTTP/1.1", 301, kFailed),
                  Request("found_302", "GET /login HTTP/1.1", 302, kFailed),
                  Request("not_found_404", "GET /missing HTTP/1.1", 404, kFailed),
                  Request("error_500", "GET / HTTP/1.1", 500, kFailed)),
  CaseName);

// What a person reads stays a page view; what programs ask for is not.
INSTANTIATE_TEST_SUITE_P(
  Paths,
  LineRules,
  testing::Values(Path("about", "/about", kCounted),
                  Path("search", "/search?q=x", kCounted),
                  Path("index_page", "/docs/index.html", kCounted),
                  Path("robots", "/robots.txt", kForPrograms),
                  Path("robots_with_a_query", "/robots.txt?1", kForPrograms),
                  Path("robots_not_at_the_top", "/docs/robots.txt", kCounted),
                  Path("ads", "/ads.txt", kForPrograms),
                  Path("humans", "/humans.txt", kForPrograms),
                  Path("sitemap", "/sitemap.xml", kForPrograms),
                  Path("sitemap_index", "/sitemap_index.xml", kForPrograms),
                  Path("acme_challenge", "/.well-known/acme-challenge/Zb3x", kForPrograms),
                  Path("security_txt", "/.well-known/security.txt", kForPrograms),
                  Path("wordpress_feed", "/blog/feed/", kForPrograms),
                  Path("ghost_feed", "/rss/", kForPrograms),
                  Path("page_about_feeds", "/feed/about", kCounted),
                  Path("env_probe", "/.env", kForPrograms),
                  Path("git_probe", "/.git/config", kForPrograms),
                  Path("dot_file_in_a_folder", "/app/.htaccess", kForPrograms),
                  Path("dot_inside_a_segment", "/v1.2/notes", kCounted),
                  Path("url_path", "https://example.com/robots.txt", kForPrograms),
                  Path("dot_in_the_query", "/view?file=/.env", kCounted)),
  CaseName);

INSTANTIATE_TEST_SUITE_P(
  Extensions,
  LineRules,
  testing::Values(Path("css", "/static/site.css", kAsset),
                  Path("any_case", "/img/PHOTO.JPG", kAsset),
                  Path("longest_with_digit", "/fonts/body.Woff2", kAsset),
                  Path("before_query", "/app.js?v=3", kAsset),
                  Path("before_fragment", "/feed.xml#latest", kAsset),
                  Request("not_modified", "GET /favicon.ico HTTP/1.1", 304, kAsset),
                  Path("url_path", "https://example.com/img/logo.png", kAsset),
                  Path("page", "/blog/2025/03/a-post.html", kCounted),
                  Path("extension_in_query", "/view?file=site.css", kCounted),
                  Path("extension_in_folder", "/styles.css/print", kCounted),
                  Path("folder_named_like_asset", "/old.css/", kCounted),
                  Path("longer_extension", "/report.cssx", kCounted),
                  Path("shorter_extension", "/main.c", kCounted),
                  Path("url_host_is_not_a_path", "http://maps.example.map", kCounted),
                  Path("https_url_host_is_not_a_path", "https://cdn.example.js", kCounted),
                  Path("https_url_host_before_query", "https://cdn.example.js?v=1", kCounted),
                  Path("pdf", "/files/Report-2025.PDF", kDownload),
                  Path("archive", "/downloads/tool-1.2.tar.gz", kDownload),
                  Path("video", "/media/talk.mp4", kDownload),
                  Path("package", "/pool/main/p/pagehit_1.0.0-1_amd64.deb", kDownload),
                  Path("download_named_in_query", "/get?file=report.pdf", kCounted)),
  CaseName);

// The agents as servers log them.
INSTANTIATE_TEST_SUITE_P(
  Agents,
  LineRules,
  testing::Values(
    After("chrome_desktop", Combined(kChrome), kCounted),
    After("firefox",
          Combined("Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0"),
          kCounted),
    After(
      "safari_iphone",
      Combined(
        "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
        "Gecko) Version/17.5 Mobile/15E148 Safari/604.1"),
      kCounted),
    After("chrome_android",
          Combined("Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
                   "Chrome/126.0.0.0 Mobile Safari/537.36"),
          kCounted),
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
    After("feedfetcher_google",
          Combined("Feedfetcher-Google; (+http://www.google.com/feedfetcher.html; 4 subscribers; "
                   "feed-id=1234567890123456789)"),
          kProgram),
    After("feedburner", Combined("FeedBurner/1.0 (http://www.FeedBurner.com)"), kProgram),
    After("tiny_tiny_rss",
          Combined("Tiny Tiny RSS/22.08-7a1c8ef2f (https://tt-rss.org/)"),
          kProgram),
    After("censys",
          Combined("Mozilla/5.0 (compatible; CensysInspect/1.1; +https://about.censys.io/)"),
          kProgram),
    After("masscan",
          Combined("masscan/1.3 (https://github.com/robertdavidgraham/masscan)"),
          kProgram),
    After("zgrab", Combined("Mozilla/5.0 zgrab/0.x"), kProgram),
    After(
      "nmap",
      Combined("Mozilla/5.0 (compatible; Nmap Scripting Engine; https://nmap.org/book/nse.html)"),
      kProgram),
    After("nuclei",
          Combined("Nuclei - Open-source project (github.com/projectdiscovery/nuclei)"),
          kProgram),
    After("python_httpx", Combined("python-httpx/0.27.0"), kProgram),
    After("whatsapp_link_preview", Combined("WhatsApp/2.23.20.0 A"), kProgram),
    After("mediapartners_google", Combined("Mediapartners-Google"), kProgram),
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
  LineRules,
  testing::Values(
    After("common_log_format", "", kCounted),
    After("referer_only", " \"-\"", kCounted),
    After("marker_in_referer", Combined(kChrome, "https://www.google.com/bot.html"), kCounted),
    After("marker_in_field_after_agent",
          Combined(kChrome) + " \"robots.example.net\" 0.012",
          kCounted),
    After("tool_before_field_after_agent", Combined("curl/8.5.0") + " \"203.0.113.9\"", kProgram),
    After("escaped_quotes_in_agent",
          Combined(R"(Mozilla/5.0 (\"compatible\" Googlebot/2.1))"),
          kProgram),
    After("unescaped_quotes_in_referer_of_older_servers",
          Combined(kChrome, R"(http://a.example/?q="x")"),
          kCounted),
    After("unescaped_quotes_in_agent_of_older_servers",
          Combined(R"(Mozilla/5.0 ("compatible"; Googlebot/2.1))"),
          kProgram),
    After("agent_of_a_line_cut_short",
          " \"-\" \"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.go",
          kProgram)),
  CaseName);

// A line that breaks several rules counts under the first of them.
INSTANTIATE_TEST_SUITE_P(
  Precedence,
  LineRules,
  testing::Values(
    Line("head_for_missing_asset_by_curl",
         "HEAD /favicon.ico HTTP/1.1",
         404,
         Combined("curl/8.5.0"),
         kNotPage),
    Line("missing_asset_for_googlebot",
         "GET /favicon.ico HTTP/1.1",
         404,
         Combined(kGooglebot),
         kFailed),
    Line("missing_robots_txt", "GET /robots.txt HTTP/1.1", 404, Combined(kGooglebot), kFailed),
    Line("robots_txt_for_googlebot",
         "GET /robots.txt HTTP/1.1",
         200,
         Combined(kGooglebot),
         kForPrograms),
    Line("sitemap_is_for_programs_before_it_is_xml",
         "GET /sitemap.xml HTTP/1.1",
         200,
         Combined(kGooglebot),
         kForPrograms),
    Line("picture_under_well_known",
         "GET /.well-known/logo.png HTTP/1.1",
         200,
         Combined(kChrome),
         kForPrograms),
    Line("asset_for_googlebot", "GET /static/site.css HTTP/1.1", 200, Combined(kGooglebot), kAsset),
    Line("download_for_googlebot",
         "GET /files/report.pdf HTTP/1.1",
         200,
         Combined(kGooglebot),
         kDownload)),
  CaseName);

// ExcludedBy numbers the paths first and the agents after them. With the paths { "/api/" } and the
// agents { "nagios", "Zabbix" }, a Zabbix agent is ExcludedBy(2).
CountRules Rules(bool pages,
                 std::vector<std::string> sites,
                 std::vector<std::string> paths = {},
                 std::vector<std::string> agents = {})
{
  CountRules rules;
  rules.pages = pages;
  rules.sites = std::move(sites);
  rules.excludedPaths = std::move(paths);
  rules.excludedAgents = std::move(agents);
  return rules;
}

// The site of a virtual-host log's line, and the user's own rules: each
// applies with and without --pages, after the page-view rules, in the order
// given.
Case Ruled(const char* name,
           CountRules rules,
           std::string site,
           std::string request,
           const std::string& agent,
           LineVerdict verdict)
{
  // The status is fixed at 200, so a failed request cannot hide the rule being tested. Line leaves
  // the page-view rules switched on, and the assignment below must replace them for the rows that
  // pass false.
  Case line = Line(name, std::move(request), 200, Combined(agent), verdict);
  line.rules = std::move(rules);
  line.site = std::move(site);
  return line;
}

// A site given without a port matches on any port, one with a port on that port alone, and the
// name must match whole: neither blog.example.com nor example.com.test is example.com. Once sites
// are given, a line without one is kOtherSite. The site is judged before everything else, even a
// HEAD by curl, and the user's rules come last, so a stylesheet under an excluded /static/ is
// still kAsset. Path rules compare the beginning of the path: /api/ does not cover /apidocs.
INSTANTIATE_TEST_SUITE_P(
  Chosen,
  LineRules,
  testing::Values(
    Ruled("site", Rules(false, { "example.com" }), "example.com:443", "GET /", kChrome, kCounted),
    Ruled("site_in_any_case",
          Rules(false, { "Example.COM" }),
          "example.COM:80",
          "GET /",
          kChrome,
          kCounted),
    Ruled("site_and_port",
          Rules(false, { "example.com:443" }),
          "example.com:443",
          "GET /",
          kChrome,
          kCounted),
    Ruled("site_on_another_port",
          Rules(false, { "example.com:443" }),
          "example.com:80",
          "GET /",
          kChrome,
          kOtherSite),
    Ruled("another_site",
          Rules(false, { "example.com" }),
          "blog.example.com:443",
          "GET /",
          kChrome,
          kOtherSite),
    Ruled("site_named_longer",
          Rules(false, { "example.com" }),
          "example.com.test:443",
          "GET /",
          kChrome,
          kOtherSite),
    Ruled("line_without_a_site", Rules(false, { "example.com" }), "", "GET /", kChrome, kOtherSite),
    Ruled("second_site",
          Rules(false, { "example.com", "blog.example.org" }),
          "blog.example.org:443",
          "GET /",
          kChrome,
          kCounted),
    Ruled("another_site_before_the_page_rules",
          Rules(true, { "example.com" }),
          "shop.example.net:443",
          "HEAD /",
          "curl/8.5.0",
          kOtherSite),
    Ruled("path",
          Rules(false, {}, { "/api/" }),
          "",
          "GET /api/v1/items HTTP/1.1",
          kChrome,
          ExcludedBy(0)),
    Ruled("path_of_any_method",
          Rules(false, {}, { "/api/" }),
          "",
          "HEAD /api/api/v1/status HTTP/1.1",
          kChrome,
          ExcludedBy(0)),
    Ruled("path_is_a_prefix",
          Rules(false, {}, { "/api/" }),
          "",
          "GET /apidocs HTTP/1.1",
          kChrome,
          kCounted),
    Ruled("path_without_its_query",
          Rules(false, {}, { "/search/x" }),
          "",
          "GET /search?/x HTTP/1.1",
          kChrome,
          kCounted),
    Ruled("path_of_a_url",
          Rules(false, {}, { "/api/" }),
          "",
          "GET https://example.com/api/v1 HTTP/1.1",
          kChrome,
          ExcludedBy(0)),
    Ruled("second_path",
          Rules(false, {}, { "/api/", "/wp-admin/" }),
          "",
          "GET /wp-admin/index.php HTTP/1.1",
          kChrome,
          ExcludedBy(1)),
    Ruled("agent_word_in_any_case",
          Rules(false, {}, {}, { "zabbix" }),
          "",
          "GET / HTTP/1.1",
          "Zabbix 6.0",
          ExcludedBy(0)),
    Ruled("agents_numbered_after_paths",
          Rules(false, {}, { "/api/" }, { "nagios", "Zabbix" }),
          "",
          "GET / HTTP/1.1",
          "ZABBIX",
          ExcludedBy(2)),
    Ruled("the_first_rule_that_applies",
          Rules(false, {}, { "/api/" }, { "zabbix" }),
          "",
          "GET /api/ HTTP/1.1",
          "Zabbix",
          ExcludedBy(0)),
    Ruled("agent_with_pages",
          Rules(true, {}, {}, { "iPhone" }),
          "",
          "GET / HTTP/1.1",
          "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X)",
          ExcludedBy(0)),
    Ruled("page_rules_first",
          Rules(true, {}, { "/api/" }, { "curl" }),
          "",
          "GET /api/ HTTP/1.1",
          "curl/8.5.0",
          kProgram),
    Ruled("asset_before_a_path_rule",
          Rules(true, {}, { "/static/" }),
          "",
          "GET /static/site.css HTTP/1.1",
          kChrome,
          kAsset),
    Ruled("no_agent_word_in_common_log_format",
          Rules(false, {}, {}, { "bot" }),
          "",
          "GET / HTTP/1.1",
          "",
          kCounted)),
  CaseName);

// Many agents of the same length, people's and crawlers' in turn, more than
// the judge keeps: each gets its own verdict, the first time and again.
TEST(LineJudge, KeepsEachAgentsOwnVerdict)
{
  // One judge for both rounds, because the test is about what it keeps between calls; a new one
  // for each line would have nothing to mix up.
  LineJudge judge(Pages());
  // The second round asks for all the agents again, when some verdicts may come from the judge's
  // store and others must be worked out anew.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 5000; ++i) {
      const bool crawler = i % 2 == 1;
      // From 10000 to 14999 the number has five digits throughout, which keeps all the agents the
      // same length.
      const std::string number = std::to_string(10000 + i);
      // Bot and Box differ in the last letter only, so the length or the beginning of an agent
      // does not tell the two kinds apart. For i = 1 the agent is "Mozilla/5.0 (10001) Bot", a
      // crawler's; for i = 2 it is "Mozilla/5.0 (10002) Box", a person's.
      const ExactCopy line(Combined("Mozilla/5.0 (" + number + (crawler ? ") Bot" : ") Box")));
      EXPECT_EQ(judge("", "GET / HTTP/1.1", 200, line.View()), crawler ? kProgram : kCounted)
        << line.View();
    }
  }
}

// A request line and the path expected from it; an empty path means that the request has none.
struct PathCase
{
  const char* request;
  const char* path;
};

// The path that the rules and --top see.
TEST(RequestPath, IsTheTargetsPathWithoutItsQuery)
{
  for (const PathCase& c : {
         PathCase{ "GET /a/b.html HTTP/1.1", "/a/b.html" },
         PathCase{ "GET /search?q=x HTTP/1.1", "/search" },
         PathCase{ "GET /page#top HTTP/1.1", "/page" },
         PathCase{ "HEAD /history/apollo/", "/history/apollo/" },
         PathCase{ "GET http://example.com/news?id=2 HTTP/1.1", "/news" },
         PathCase{ "GET https://example.com HTTP/1.1", "/" },
         PathCase{ "GET https://example.com?x=/y HTTP/1.1", "/" },
         PathCase{ "GET HTTP://a.example/b", "/b" },
         PathCase{ "OPTIONS * HTTP/1.1", "" },
         PathCase{ "CONNECT example.com:443 HTTP/1.1", "" },
         PathCase{ "GET  HTTP/1.1", "" },
         PathCase{ "-", "" },
       }) {
    // The temporary copy lives until the comparison is done, so a result that points into it can
    // still be read there. Kept in a variable beyond this statement, such a result would dangle.
    EXPECT_EQ(RequestPath(ExactCopy(c.request).View()), c.path) << c.request;
  }
}

// The agent is read whole wherever a word falls in it, in fields of every
// length, without reading past them.
TEST(LineJudge, FindsAWordAtEveryPlaceOfAnAgent)
{
  // Must hold no word that marks a program, wherever it is cut off, or the checks for a person's
  // agent below would fail.
  const std::string filler = "Mozilla/5.0 (Mobile; Safari) AppleWebKit ";
  // A short and a longer word, in capitals or mixed case, which also shows that letter case is
  // ignored.
  for (const std::string_view word : { "Bot", "HEADLESS" }) {
    // The filler has 41 characters, so the agents run from 1 to 122 characters.
    for (std::size_t size = 1; size < 3 * filler.size(); ++size) {
      std::string agent;
      while (agent.size() < size) {
        agent += filler;
      }
      // The loop above overshoots by up to one filler: for a size of 50 it builds 82 characters,
      // which are cut to 50 here.
      agent.resize(size);
      // Between 0 and 16 characters, changing with the size, so that the agent starts at different
      // offsets in its block.
      const std::string referer = std::string(size % 17, 'r');
      LineJudge judge(Pages());
      // The word stands in a field after the agent, where it must not count, so a search that runs
      // past the agent's closing quote is caught.
      const ExactCopy person(Combined(agent, referer) + " \"" + std::string(word) + "\"");
      // ASSERT rather than EXPECT, so that the first failure ends the test; the loops would
      // otherwise repeat it for thousands of lines.
      ASSERT_EQ(judge("", "GET / HTTP/1.1", 200, person.View()), kCounted) << person.View();
      // Written as a sum because size - word.size() would wrap around for agents shorter than the
      // word. For those the loop body does not run at all.
      for (std::size_t at = 0; at + word.size() <= size; ++at) {
        std::string program = agent;
        // Replaces as many characters as it inserts, so the agent keeps its size: for size 5 and
        // at = 2, "Mozil" becomes "MoBot".
        program.replace(at, word.size(), word);
        // Its field closed, and cut short before its closing quote.
        const std::string field = Combined(program, referer);
        // Taken by reference because an ExactCopy owns its block and cannot be copied. The second
        // one lacks the closing quote, so its memory ends with the agent's last character and the
        // word may end right there.
        for (const ExactCopy& line :
             { ExactCopy(field), ExactCopy(field.substr(0, field.size() - 1)) }) {
          ASSERT_EQ(judge("", "GET / HTTP/1.1", 200, line.View()), kProgram) << line.View();
        }
      }
    }
  }
}

TEST(LineJudge, FindsTheExtensionOfAPathOfEveryLength)
{
  // One judge serves the whole loop, as nothing after the size is passed and so no agent comes
  // into play.
  LineJudge judge(Pages());
  for (std::size_t size = 1; size < 40; ++size) {
    const std::string path = "/" + std::string(size, 'a');
    // The extension ends at the end of the request, at a query or at a space. The query holds a
    // dot of its own, so a search for the last dot of the whole target would find ".1" instead of
    // ".css".
    for (const std::string_view end : { "", "?v=3.1", " HTTP/1.1" }) {
      const ExactCopy asset("GET " + path + ".css" + std::string(end));
      EXPECT_EQ(judge("", asset.View(), 200, ""), kAsset) << asset.View();
      // The same path with an extension that is in no table, so that an answer of kAsset for
      // everything would not pass.
      const ExactCopy page("GET " + path + ".html" + std::string(end));
      EXPECT_EQ(judge("", page.View(), 200, ""), kCounted) << page.View();
    }
  }
}

// Each table of rules stands in the manual as one line: its entries in
// order, joined by ", " (a hyphenated one after groff's \% that keeps it on
// one line).
TEST(PageViewRules, StandInTheManualAsTheyAre)
{
  std::ifstream page(PAGEHIT_EXTRACT_MANUAL);
  // Stops here with the file's path if the manual cannot be opened; otherwise every table would be
  // reported as absent from it.
  ASSERT_TRUE(page.is_open()) << PAGEHIT_EXTRACT_MANUAL;
  std::vector<std::string> lines;
  for (std::string line; std::getline(page, line);) {
    // The search goes on from the same position after an erase, because the text behind the mark
    // has moved there.
    for (std::size_t at = line.find("\\%"); at != std::string::npos; at = line.find("\\%", at)) {
      line.erase(at, 2);
    }
    lines.push_back(line);
  }
  // Returns an empty string if the table's line is in the manual, and otherwise the line that was
  // looked for, so a failure prints the text that the manual needs. An empty table gives an empty
  // string either way and passes.
  auto listed = [&](const auto& table) {
    std::string joined;
    for (const std::string_view entry : table) {
      joined += (joined.empty() ? "" : ", ") + std::string(entry);
    }
    // Compares whole lines, so a missing or additional entry, another order or a list broken over
    // two lines all fail.
    return std::find(lines.begin(), lines.end(), joined) != lines.end() ? "" : joined;
  };
  // Whoever changes one of these tables must change its line in the manual too, with the entries
  // in the same order.
  EXPECT_EQ(listed(kProgramPaths), "");
  EXPECT_EQ(listed(kAssetExtensions), "");
  EXPECT_EQ(listed(kDownloadExtensions), "");
  EXPECT_EQ(listed(kProgramWords), "");
  EXPECT_EQ(listed(kToolPrefixes), "");
}

} // namespace
