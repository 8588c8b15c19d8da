// What --pages leaves out besides requests for no page and failures, as the
// tables a webmaster reads and may change: the manual lists each one as it
// stands here (a test compares them), and page_view.cxx applies them in this
// order.
#ifndef PAGEHIT_EXTRACT_PAGE_VIEW_RULES_H
#define PAGEHIT_EXTRACT_PAGE_VIEW_RULES_H

#include <string_view>

// Paths that programs ask for, not people: files for crawlers and ad
// networks, feeds, and the dot-files that scanners probe for (/.env,
// /.git/config). A '*' stands for any text; the query is not part of a path.
inline constexpr std::string_view kProgramPaths[] = {
  "/robots.txt",    "/ads.txt", "/humans.txt", "/sitemap*.xml",
  "/.well-known/*", "*/feed/",  "*/rss/",      "*/.*",
};

// Extensions of what a page pulls in, in any case: the last segment of a
// path ends in a dot and one of these.
inline constexpr std::string_view kAssetExtensions[] = {
  "css",  "js",   "gif",   "jpg", "jpeg", "png", "bmp", "ico", "svg",
  "webp", "woff", "woff2", "ttf", "eot",  "map", "xml", "rss", "swf",
};

// Extensions of files to download, in any case: documents, archives, audio
// and video, and software packages; web analytics count them apart.
inline constexpr std::string_view kDownloadExtensions[] = {
  "pdf", "doc",  "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp", "rtf", "epub", "zip",
  "gz",  "tgz",  "bz2",  "xz",  "7z",   "rar", "tar",  "zst", "mp3", "m4a", "ogg", "wav",  "flac",
  "mp4", "webm", "mkv",  "avi", "mov",  "deb", "rpm",  "apk", "dmg", "exe", "msi", "iso",
};

// Words that mark a program's agent wherever they stand in it, in any case:
// crawlers (Googlebot, bingbot, Baiduspider, Yahoo! Slurp), uptime monitors
// (UptimeRobot, PRTG Network Monitor), headless browsers (HeadlessChrome),
// feed readers (Feedfetcher-Google, FeedBurner, Feedly), scanners
// (CensysInspect, masscan, zgrab, the Nmap Scripting Engine, Nuclei,
// python-httpx) and Google's ad crawler.
inline constexpr std::string_view kProgramWords[] = {
  "bot",    "crawl",   "spider", "slurp", "monitor", "headless", "feed",
  "censys", "masscan", "zgrab",  "nmap",  "nuclei",  "httpx",    "mediapartners-google",
};

// How the agents of tools start, in any case: command-line clients and the
// HTTP libraries of Python, Go, Perl and Java, which scripts send unchanged,
// a crawling framework, a feed reader, and the fetchers of link previews
// that name themselves without a word of kProgramWords (Facebook's,
// WhatsApp's).
inline constexpr std::string_view kToolPrefixes[] = {
  "curl/",          "Wget/",           "python-requests/",
  "Python-urllib/", "Go-http-client/", "libwww-perl/",
  "Java/",          "okhttp/",         "Apache-HttpClient/",
  "Scrapy/",        "Tiny Tiny RSS/",  "facebookexternalhit/",
  "WhatsApp/",
};

#endif
