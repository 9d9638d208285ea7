#pragma once
// The terminate hook: the application's consumer of the text of every editor that has a change
// not flushed yet when the system terminates the application.
#include <functional>
#include <optional>
#include <string>

namespace bkl_platform_mac::ntv::session::host {

// (sticky id, whole Markdown body). Called on the main thread while that editor's session is
// locked, so it must not call that editor's handle; whatever it must keep it stores before it
// returns, since the application ends after the notification.
using TerminateConsumer = std::function<void(const std::string&, const std::string&)>;

// The first installation wins; later ones are dropped.
void set_terminate_consumer(TerminateConsumer consumer);
std::optional<TerminateConsumer> terminate_consumer();

}  // namespace bkl_platform_mac::ntv::session::host
