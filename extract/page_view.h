// Whether a valid access-log line is a page view as web analysts count one: a
// GET or POST of a page, answered with a success, from a person's browser.
#ifndef PAGEHIT_EXTRACT_PAGE_VIEW_H
#define PAGEHIT_EXTRACT_PAGE_VIEW_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A page view, or the one reason a line is not: the first rule, in this
// order, that it breaks. The request's method and target come first, then
// its status, so that every failed request, of a page or an asset, is not a
// success as the status column shows it (a 404 for /favicon.ico from
// Googlebot is not a success); then its path. The agent, the client's word
// about itself, comes last: the crawlers and tools are the lines that the
// agent rule alone leaves out. The order is also that of cost, cheapest
// first, so that most lines left out never have their agent read.
enum class PageVerdict : std::uint8_t
{
  PageView,
  // Neither GET nor POST, or a target that is neither a path ("/...") nor an
  // absolute http or https URL: HEAD, OPTIONS *, CONNECT, PRI *, "-", TLS bytes.
  NotPageRequest,
  // Answered with neither 2xx nor 304.
  NotSuccess,
  // The last segment of the path, before any query or fragment, has a static
  // asset's extension.
  StaticAsset,
  // The agent is empty or "-", names a crawler, a monitor or a headless
  // browser, or starts with the name of an HTTP library or command-line tool.
  CrawlerOrTool,
};

// request: the text between the request's quotes, as logged (not unescaped).
// status: the three-digit status. afterSize: the rest of the line after the
// size field: empty in Common Log Format, ' "referer" "agent"' and maybe more
// fields in Combined. The agent is the text after the referer's closing
// '" "', up to the first quote that no backslash escapes and that the end or
// a space follows, or up to the end. Without a referer and an agent field
// there, the agent rule does not apply.
PageVerdict JudgePageView(std::string_view request, int status, std::string_view afterSize);

// JudgePageView's verdicts, each agent's remembered: a log holds few distinct
// agents, and judging one reads it to its end. One per thread.
class PageViewJudge
{
public:
  PageVerdict operator()(std::string_view request, int status, std::string_view afterSize);

private:
  // An agent, from its start to the line's end, and whether it is a program's.
  struct Agent
  {
    std::string text;
    bool program = false;
  };
  // By a hash of the text; a new agent takes its slot's place.
  std::array<Agent, 256> agents_;
};

#endif
