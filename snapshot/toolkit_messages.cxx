#include "snapshot/toolkit_messages.h"
#include "common/quoted.h"

#include <vtkLogger.h>
#include <vtkNew.h>
#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>

namespace {

constexpr std::size_t kReasonLimit = 300;

// Keeps the last message that the toolkit would have printed.
class KeptMessages : public vtkOutputWindow
{
public:
  static KeptMessages* New();
  void DisplayText(const char* text) override { last_ = text != nullptr ? text : ""; }

  const std::string& Last() const { return last_; }

private:
  std::string last_;
};

vtkStandardNewMacro(KeptMessages);

KeptMessages* gKept = nullptr;

// "ERROR: In /path/vtkThing.cxx, line 12\nvtkThing (0x55d0): No input\n\n"
// gives "No input".
std::string Gist(const std::string& message)
{
  std::string line = message;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.pop_back();
  }
  line = line.substr(line.rfind('\n') + 1);
  const auto object = line.find("): ");
  if (object != std::string::npos && line.find(" (0x") < object) {
    line = line.substr(object + 3);
  }
  return line;
}

} // namespace

ToolkitMessages::ToolkitMessages()
{
  vtkNew<KeptMessages> kept;
  vtkOutputWindow::SetInstance(kept);
  gKept = kept;
  // The log would print the same messages again.
  vtkLogger::SetStderrVerbosity(vtkLogger::VERBOSITY_OFF);
}

ToolkitMessages::~ToolkitMessages()
{
  gKept = nullptr;
  vtkOutputWindow::SetInstance(nullptr);
}

std::string ToolkitMessages::Reason() const
{
  const std::string gist = gKept != nullptr ? Gist(gKept->Last()) : std::string();
  return gist.empty() ? gist : ": the toolkit says " + Quoted(gist, kReasonLimit);
}
