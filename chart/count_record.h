// What the five counts of a data file are: their dates, what was counted, from
// which logs and over which span of time, and when. pagehit-extract writes it
// as JSON beside the data file; pagehit-snapshot reads it to date and describe
// the chart. The data file itself stays five plain numbers, as its readers
// expect.
#ifndef PAGEHIT_CHART_COUNT_RECORD_H
#define PAGEHIT_CHART_COUNT_RECORD_H

#include "chart/page_hit_file.h"
#include "common/civil_date.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A moment as the logs give it: a date and the seconds since its midnight
// (86400 for a leap second at 23:59:60), in the time the days are counted in.
struct LogTime
{
  Day day = 0;
  int seconds = 0;
};

// "08:03" of seconds since midnight, or with seconds "08:03:40"; a leap
// second is 23:59:60, or 23:59 without seconds.
std::string ClockText(int seconds, bool withSeconds = false);

// "2026-12-08 06:25:01" with separator ' ', "2026-12-08T06:25:01" with 'T'.
std::string LogTimeText(const LogTime& time, char separator);

// The date and time in UTC of a moment in seconds since 1970.
LogTime UtcTime(std::time_t moment);

// The first and the last timestamp of the valid lines, each with the UTC
// offset of its time in minutes (60 for +01:00): the logs' own, or 0 for days
// in UTC. A record made before the offsets were kept has none.
struct LogSpan
{
  LogTime first;
  LogTime last;
  std::optional<int> firstOffset = std::nullopt;
  std::optional<int> lastOffset = std::nullopt;
};

struct CountRecord
{
  Day firstDay = 0; // the first of the five days
  std::array<std::uint64_t, kDayCount> counts{};
  bool pages = false;             // page views only, not every hit
  std::vector<std::string> sites; // only the lines of these sites, as named; none: all
  bool utc = false;               // days in UTC, not in the time the server logged
  std::vector<std::string> logs;  // as named to pagehit-extract; "-" is standard input
  std::optional<LogSpan> span;    // nothing when no line was valid
  std::time_t made = 0;
};

// Where the record of a data file goes: the same name with .json in place of
// its extension (Daily_pagehit_extracted.json), or with .json added where the
// data file's own name ends in .json.
std::filesystem::path CountRecordPath(const std::filesystem::path& dataFile);

// Where the writer and the readers of a data file and its record take turns:
// beside them, the data file's name with .lock in the same way
// (Daily_pagehit_extracted.lock). Once made, it stays: a lock file that
// comes and goes would let two writers each lock a file of their own.
std::filesystem::path CountLockPath(const std::filesystem::path& dataFile);

// For as long as it lives, the lock on a data file and its record:
// pagehit-extract holds it alone while it replaces the two, readers share it
// while they read the two, so that no reader sees one run's counts beside
// another run's record. It holds nothing where its file cannot be opened (for
// a writer: made): a folder only readable, or for a reader a pair that no
// writer has locked yet; the pair is then read or written unlocked.
class CountPairLock
{
public:
  enum class Use
  {
    kRead,
    kWrite,
  };
  CountPairLock(const std::filesystem::path& dataFile, Use use);
  ~CountPairLock();
  CountPairLock(const CountPairLock&) = delete;
  CountPairLock& operator=(const CountPairLock&) = delete;

private:
  int fd_ = -1;
};

// How much of day (0 to 4) the logs cover: empty for the whole day, else
// "from 16:10", "until 08:03", "from 06:25 until 08:03", "after the logs end",
// "before the logs begin", or "no valid log line" without a span.
std::string DayCoverage(const CountRecord& record, std::size_t day);

// The same with the zone of its times of day, for a reader who may be
// anywhere: "until 08:03 UTC" for days in UTC or logs at +00:00, "until 08:03
// +01:00" for logs at another offset, "until 08:03 server time" where the
// record holds no offset; "from 01:30 +01:00 until 08:03 +02:00" where the
// two differ.
std::string ZonedDayCoverage(const CountRecord& record, std::size_t day);

// What a heading, a page or a summary shows of a name that a record holds,
// a log's or a site's, at most: a record may hold names of any length.
inline constexpr std::size_t kShownNameLength = 120;
// A heading names this many of the sites, then says how many more there are.
inline constexpr std::size_t kNamedSites = 3;

// name whole where it has at most kShownNameLength characters; else its
// beginning and its end, with "…" between them in their place, that many
// characters in all: a path keeps its folder and its file.
std::string ShownName(std::string_view name);

// " of example.com", " of a.example and b.example", " of a.example,
// b.example, c.example and 2 other sites": the sites a record counts, as a
// heading names them; empty where it counts every site.
std::string OfSites(const CountRecord& record);

// The record as a JSON document.
std::string CountRecordText(const CountRecord& record);

// The record that text holds; nothing, with problem saying why, when it is
// not one: a phrase to follow the record's name, such as "is not JSON".
std::optional<CountRecord> ParseCountRecord(std::string_view text, std::string& problem);

// The record at path. Nothing with problem empty where there is no file (a
// link that leads nowhere too); nothing with problem set where the file
// cannot be read or is not a record: not a regular file (a folder, a pipe),
// or a file of other content.
std::optional<CountRecord> ReadCountRecord(const std::filesystem::path& path, std::string& problem);

#endif
