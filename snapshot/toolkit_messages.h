// The toolkit's error and warning messages, kept instead of printed, so that
// a failure says in one line of its own what the toolkit gave as the reason.
#ifndef PAGEHIT_SNAPSHOT_TOOLKIT_MESSAGES_H
#define PAGEHIT_SNAPSHOT_TOOLKIT_MESSAGES_H

#include <string>

// For as long as it lives, the toolkit's messages go nowhere but here.
class ToolkitMessages
{
public:
  ToolkitMessages();
  ~ToolkitMessages();
  ToolkitMessages(const ToolkitMessages&) = delete;
  ToolkitMessages& operator=(const ToolkitMessages&) = delete;

  // ": the toolkit says '...'" with the last message, without the source
  // file and the object that the toolkit puts in front; "" when none came.
  std::string Reason() const;
};

#endif
