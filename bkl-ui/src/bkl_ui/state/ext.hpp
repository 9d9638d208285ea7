#pragma once
// The external event queue: status-bar and hotkey callbacks, the main menu and background
// threads hand work to the main thread here; a push is a hand-over through the main thread's
// inbox, which wakes the frame loop.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "bkl_core/result.hpp"

namespace bkl_ui::ext {

struct ExtEvent {
  struct NewNote { bool operator==(const NewNote&) const = default; };
  struct OpenQuickAdd { bool operator==(const OpenQuickAdd&) const = default; };
  struct Quit { bool operator==(const Quit&) const = default; };
  struct SetCurrentBoard { std::string name{}; bool operator==(const SetCurrentBoard&) const = default; };
  struct Export { bool operator==(const Export&) const = default; };
  struct Import { bool operator==(const Import&) const = default; };
  struct Migrate { bool operator==(const Migrate&) const = default; };
  struct ShowEdge { bool operator==(const ShowEdge&) const = default; };
  struct ShowToday { bool operator==(const ShowToday&) const = default; };
  struct PausePins { bool operator==(const PausePins&) const = default; };
  struct HideStickers { bool operator==(const HideStickers&) const = default; };
  struct OpenSettings { bool operator==(const OpenSettings&) const = default; };
  struct VaultPicked { std::string path{}; bool operator==(const VaultPicked&) const = default; };
  // No folder chooser could be shown (no portal, no dialog program).
  struct VaultPickFailed { bool operator==(const VaultPickFailed&) const = default; };
  struct ExportDone {
    uint64_t notes{0};
    // Where the archive went when no chooser could ask the user (empty: the user chose).
    std::string fallback_path{};
    bool operator==(const ExportDone&) const = default;
  };
  struct ImportDone {
    uint64_t notes{0};
    uint64_t images{0};
    uint64_t skipped{0};
    // Files that could not be imported, the first of them and why: the catalogue key of what
    // went wrong with it ("import-file-…") and the error, whose words are shown where they are
    // the system's.
    uint64_t failed{0};
    std::string first_failed{};
    std::string why{};
    bkl_core::Error error{};
    bool operator==(const ImportDone&) const = default;
  };
  struct MigrateLoaded {
    std::vector<std::string> texts{};
    // Items of the file left out because one migration makes at most so many notes.
    uint64_t cut{0};
    bool operator==(const MigrateLoaded&) const = default;
  };
  struct TransferFailed {
    // What was being done, as the catalogue key of the phrase that takes the path
    // ("transfer-exporting", "transfer-importing", "transfer-reading"); empty where there is no
    // reason to give.
    std::string doing{};
    std::string path{};
    // Why: the system's own words ("No such file or directory"), else empty.
    std::string os_words{};
    // No file chooser could be opened at all.
    bool no_chooser{false};
    // Why, where the program itself refused: the catalogue key of its reason ("transfer-why-…");
    // empty where the system's words say it.
    std::string why{};
    // The system's error number behind `os_words`, 0 where there is none: a common error is said
    // in the user's language.
    int os_code{0};
    bool operator==(const TransferFailed&) const = default;
  };
  struct OpenNotificationSettings { bool operator==(const OpenNotificationSettings&) const = default; };
  struct UpdateStateChanged { bool operator==(const UpdateStateChanged&) const = default; };
  struct UpdateInstalled { bool operator==(const UpdateInstalled&) const = default; };
  // A notification that the desktop did not show (no notification service, or it refused).
  struct NotificationFailed {
    std::string title{};
    bool operator==(const NotificationFailed&) const = default;
  };

  // Alternatives in declaration order, so index() numbers the variants as they are listed.
  using Variant = std::variant<NewNote, OpenQuickAdd, Quit, SetCurrentBoard, Export, Import, Migrate, ShowEdge,
                               ShowToday, PausePins, HideStickers, OpenSettings, VaultPicked, ExportDone,
                               ImportDone, MigrateLoaded, TransferFailed, OpenNotificationSettings,
                               UpdateStateChanged, UpdateInstalled, NotificationFailed, VaultPickFailed>;
  Variant value;

  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, ExtEvent> && std::is_constructible_v<Variant, T &&>)
  ExtEvent(T&& alt) : value(std::forward<T>(alt)) {}  // NOLINT: implicit on purpose

  template <class T>
  const T* get_if() const { return std::get_if<T>(&value); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value); }
  std::size_t index() const { return value.index(); }
  bool operator==(const ExtEvent&) const = default;
};

// Shared by reference counting between the shell and every producer.
struct ExtQueue {
  std::mutex events_mu{};
  std::vector<ExtEvent> events{};

  // Callable from any thread; wakes the loop once the event is queued.
  void push(ExtEvent event);
  // Every pending event in push order; the queue is left empty.
  std::vector<ExtEvent> drain();
};

using SharedExtQueue = std::shared_ptr<ExtQueue>;

SharedExtQueue make_ext_queue();

}  // namespace bkl_ui::ext
