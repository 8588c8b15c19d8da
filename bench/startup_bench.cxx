// Start-up of pagehit-viewer against the toolkit's floor (an empty window):
// time from exec to the first frame on screen, and peak resident memory then.
// Also the viewer on a 4 GiB sparse data file against the same five lines
// alone, and another build of the viewer where one is named (the one before
// a change, say), against the same floor. Runs alternate between the
// programs; medians are printed.
// Usage: startup_bench [ROUNDS [OTHER_VIEWER]]   (needs an X display)
#include "chart/page_hit_file.h"
#include "chart/scene.h"

#include <vtkNew.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kCounts = "1500\n4200\n9999\n3000\n6543\n";
// The cast comes before the shift because 4 << 30 does not fit a 32-bit int.
constexpr off_t kSparseSize = off_t{ 4 } << 30;

// One run as the preloaded probe saw it. Both times count from the same start, so frameMs -
// displayMs is the time from opening the display to the first frame.
struct Sample
{
  double displayMs = 0; // exec to the first XOpenDisplay
  double frameMs = 0;   // exec to the first frame swapped onto the screen
  double peakMiB = 0;
};

// A program to time and the folder it starts in. It is run without arguments, so the folder is
// what sets the viewer on the plain file apart from the viewer on the sparse one.
struct Subject
{
  const char* name;
  std::filesystem::path program;
  std::filesystem::path workingDir;
  std::vector<Sample> samples;
};

// Must read the same clock as the probe: the start is taken here, before exec, and the probe
// subtracts it from its own readings in the new program.
long long NowNs()
{
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Runs the subject once, up to its first frame, where the probe writes its line to out and ends
// the process. The result comes back through that file alone; a run that leaves none ends the
// whole benchmark.
Sample Measure(const Subject& subject, const std::filesystem::path& out)
{
  // Without this, a run that never reached a frame would be given the previous run's numbers.
  std::filesystem::remove(out);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(subject.workingDir.c_str()) != 0) {
      _exit(127);
    }
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    setenv("LD_PRELOAD", PAGEHIT_PROBE, 1);
    setenv("PAGEHIT_PROBE_OUT", out.c_str(), 1);
    // Set last, so that the folder change and the other preparations in the child are not counted
    // as start-up.
    setenv("PAGEHIT_PROBE_T0_NS", std::to_string(NowNs()).c_str(), 1);
    execl(subject.program.c_str(), subject.program.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails. _exit leaves the stream buffers copied from the parent
    // unflushed, so nothing is printed twice.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  long long displayNs = 0;
  long long frameNs = 0;
  long peakKb = 0;
  std::ifstream result(out);
  if (!(result >> displayNs >> frameNs >> peakKb)) {
    std::cerr << subject.name << ": no first frame was seen\n";
    std::exit(1);
  }
  // Nanoseconds become milliseconds and kilobytes become MiB: 250000000 gives 250 and 153600 gives
  // 150.
  return { static_cast<double>(displayNs) / 1e6,
           static_cast<double>(frameNs) / 1e6,
           static_cast<double>(peakKb) / 1024.0 };
}

// Takes a member pointer or a function of a sample, since std::invoke accepts both. An even count
// averages the middle two: 1, 2, 3 and 10 give 2.5. There must be at least one sample, which main
// ensures by running at least one round.
template<typename Field>
double Median(const std::vector<Sample>& samples, Field field)
{
  std::vector<double> values;
  values.reserve(samples.size());
  for (const auto& sample : samples) {
    values.push_back(std::invoke(field, sample));
  }
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The chart's own share of start-up: building the scene in a renderer, as the
// viewer does before it opens its window.
double BuildChartMs(const std::filesystem::path& workingDir)
{
  // ReadPageHitFile is given no path, so the process itself moves to the data's folder and goes
  // back afterwards.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(workingDir);
  const auto start = NowNs();
  vtkNew<vtkRenderer> renderer;
  vtkNew<vtkRenderWindow> window;
  BuildChartScene(renderer, { ReadPageHitFile(), FixedDayLabels() }, [&window](vtkRenderer* chart) {
    window->AddRenderer(chart);
    return window.Get();
  });
  // Taken before the renderer and window are destroyed, so their teardown is not counted; reading
  // the file and creating both objects are.
  const auto end = NowNs();
  std::filesystem::current_path(previous);
  return static_cast<double>(end - start) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
  // The default is odd, so each median is a single measured value. Anything below 1 becomes 1.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  if (std::getenv("DISPLAY") == nullptr) {
    std::cerr << "startup_bench needs an X display (run it under xvfb-run)\n";
    return 1;
  }

  // The process id keeps benchmarks running at the same time out of each other's files.
  const auto scratch =
    std::filesystem::temp_directory_path() / ("pagehit-bench-" + std::to_string(getpid()));
  const auto plain = scratch / "plain";
  const auto sparse = scratch / "sparse";
  const auto empty = scratch / "empty";
  for (const auto& dir : { plain, sparse, empty }) {
    std::filesystem::create_directories(dir);
  }
  std::ofstream(plain / kPageHitFileName) << kCounts;
  std::ofstream(sparse / kPageHitFileName) << kCounts;
  // Extends the file from its 25 bytes of counts to 4 GiB that read as zeros; where the file
  // system supports holes, the added part takes almost no disk space.
  std::filesystem::resize_file(sparse / kPageHitFileName, kSparseSize);

  // The order matters: the ratios at the end pick the viewer, the floor and the big file by index
  // 0, 1 and 2, and the other viewer, if named, by 3.
  std::vector<Subject> subjects = {
    { "viewer", PAGEHIT_VIEWER, plain, {} },
    { "floor (empty window)", PAGEHIT_FLOOR, empty, {} },
    { "viewer, 4 GiB file", PAGEHIT_VIEWER, sparse, {} },
  };
  if (argc > 2) {
    subjects.push_back({ "other viewer", argv[2], plain, {} });
  }
  const auto out = scratch / "probe.txt";
  for (auto& subject : subjects) {
    // The result is dropped, so the first load from disk does not enter the medians.
    Measure(subject, out); // warm the page cache
  }
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < subjects.size(); ++i) {
      // Each round starts one subject further on, so that no program always goes first. With three
      // subjects, round 1 runs 1, 2, 0.
      auto& subject = subjects[(i + static_cast<std::size_t>(round)) % subjects.size()];
      subject.samples.push_back(Measure(subject, out));
    }
  }
  // Has to come before the scratch folder is removed, since it reads the plain data file there.
  const double chartMs = BuildChartMs(plain);
  std::filesystem::remove_all(scratch);

  std::printf("%d rounds, medians\n", rounds);
  std::printf("%-22s %12s %14s %14s %10s\n",
              "program",
              "frame (ms)",
              "to X (ms)",
              "render (ms)",
              "peak (MiB)");
  for (const auto& s : subjects) {
    const double frame = Median(s.samples, &Sample::frameMs);
    const double display = Median(s.samples, &Sample::displayMs);
    // The render column is the median of each run's difference, not the difference of the two
    // medians, so the columns need not add up. Display times 10, 20, 30 with frames 30, 35, 70
    // give a render median of 20, though 35 - 20 is 15.
    std::printf("%-22s %12.1f %14.1f %14.1f %10.1f\n",
                s.name,
                frame,
                display,
                Median(s.samples, [](const Sample& x) { return x.frameMs - x.displayMs; }),
                Median(s.samples, &Sample::peakMiB));
  }
  const auto& viewer = subjects[0].samples;
  const auto& floor = subjects[1].samples;
  const auto& big = subjects[2].samples;
  // The ratios divide one median by another; above 1, the program named first took longer or used
  // more memory.
  std::printf("time ratio viewer / floor:        %.3f\n",
              Median(viewer, &Sample::frameMs) / Median(floor, &Sample::frameMs));
  std::printf("memory ratio viewer / floor:      %.3f\n",
              Median(viewer, &Sample::peakMiB) / Median(floor, &Sample::peakMiB));
  std::printf("time ratio 4 GiB file / 5 lines:  %.3f\n",
              Median(big, &Sample::frameMs) / Median(viewer, &Sample::frameMs));
  if (subjects.size() > 3) {
    const auto& other = subjects[3].samples;
    std::printf("time ratio other viewer / floor:  %.3f\n",
                Median(other, &Sample::frameMs) / Median(floor, &Sample::frameMs));
    std::printf("time ratio viewer / other viewer: %.3f\n",
                Median(viewer, &Sample::frameMs) / Median(other, &Sample::frameMs));
  }
  std::printf("building the chart in process:    %.2f ms\n", chartMs);
  return 0;
}
