// ToolkitMessages: while it lives, the toolkit's error messages are kept for
// the one line of a failure instead of printed.
#include "snapshot/toolkit_messages.h"

#include <gtest/gtest.h>

#include <vtkNew.h>
#include <vtkPNGWriter.h>

namespace {

TEST(ToolkitMessages, KeepsTheReasonOfTheLastErrorAndPrintsNothing)
{
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  std::string reason;
  {
    const ToolkitMessages toolkit;
    EXPECT_EQ(toolkit.Reason(), "");
    vtkNew<vtkPNGWriter> writer;
    writer->WriteToMemoryOn();
    writer->Write(); // no input
    reason = toolkit.Reason();
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Without the source file and the object that the toolkit puts in front.
  EXPECT_EQ(reason.rfind(": the toolkit says '", 0), 0U) << reason;
  EXPECT_EQ(reason.find("vtkPNGWriter"), std::string::npos) << reason;
  EXPECT_EQ(reason.find(".cxx"), std::string::npos) << reason;
  EXPECT_GT(reason.size(), std::string(": the toolkit says ''").size()) << reason;
}

} // namespace
