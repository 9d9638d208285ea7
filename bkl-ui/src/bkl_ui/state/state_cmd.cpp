#include "bkl_ui/state/state_cmd.hpp"

#include "bkl_core/main_inbox.hpp"

namespace bkl_ui::state {

void CmdQueue::push(UiCmd cmd) {
  // The frame that applies commands runs at once, whichever window or thread pushed one.
  bkl_core::main_inbox::hand_over([&] {
    std::lock_guard lock(mu);
    cmds.push_back(std::move(cmd));
  });
}

SharedCmdQueue make_cmd_queue() { return std::make_shared<CmdQueue>(); }

std::vector<UiCmd> drain_cmds(CmdQueue& queue) {
  std::vector<UiCmd> taken;
  std::lock_guard lock(queue.mu);
  taken.swap(queue.cmds);
  return taken;
}

}  // namespace bkl_ui::state
