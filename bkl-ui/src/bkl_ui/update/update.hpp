#pragma once
// The updater's progress as one shared record: written by the update threads and the shell,
// shown by the settings window's About section, and read by the shell after every update event
// to announce a newly offered version once.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "bkl_core/updater.hpp"

namespace bkl_ui::update {

using bkl_core::updater::UpdateManifest;

// Bytes received so far; the download overwrites it, readers load it without the state's lock.
using ByteCounter = std::shared_ptr<std::atomic<uint64_t>>;

struct UpdateState {
  // Nothing in progress; the start value.
  struct Idle { bool operator==(const Idle&) const = default; };
  // A check for updates is running.
  struct Checking { bool operator==(const Checking&) const = default; };
  // The last check found nothing newer; `version` is what the manifest offered.
  struct UpToDate { std::string version{}; bool operator==(const UpToDate&) const = default; };
  // A newer version is offered.
  struct Available { UpdateManifest manifest{}; bool operator==(const Available&) const = default; };
  // The release archive is being downloaded.
  struct Downloading {
    std::optional<uint64_t> total{};
    ByteCounter received{};
    // The same download: the counter object, not the count it holds.
    bool operator==(const Downloading&) const = default;
  };
  // The downloaded archive's digest is being checked.
  struct Verifying { bool operator==(const Verifying&) const = default; };
  // The new version is being installed.
  struct Installing { bool operator==(const Installing&) const = default; };
  // The new version is installed; the shell restarts into it.
  struct Installed { bool operator==(const Installed&) const = default; };
  // The last check, download, verification or installation failed. `message` is the error in the
  // words of the step that failed. `installer` is the verified download when there is one the user
  // may open by hand; never a file that failed its digest. `kind` chooses the window's line: a
  // check that got nothing from the server, or got a page that is no update information (a
  // network's sign-in page), says so in the user's language, with what can be done about it.
  struct Failed {
    enum class Kind : uint8_t { Other, NothingFromServer, NotUpdateInformation };
    std::string message{};
    std::optional<std::filesystem::path> installer{};
    Kind kind{Kind::Other};
    bool operator==(const Failed&) const = default;
  };
  // The new version was installed but could not be started; the old one runs on.
  struct RestartFailed { bool operator==(const RestartFailed&) const = default; };

  using Variant = std::variant<Idle, Checking, UpToDate, Available, Downloading, Verifying, Installing, Installed,
                               Failed, RestartFailed>;
  Variant value{Idle{}};

  UpdateState() = default;
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, UpdateState> && std::is_constructible_v<Variant, T &&>)
  UpdateState(T&& alt) : value(std::forward<T>(alt)) {}  // NOLINT: implicit on purpose

  template <class T>
  const T* get_if() const { return std::get_if<T>(&value); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value); }
  bool operator==(const UpdateState&) const = default;

  // Idle, UpToDate, Failed and RestartFailed: a new check may start.
  bool allows_check() const;
  // Only Available: a download may start.
  bool allows_download() const { return is<Available>(); }
  // A short name of the variant ("idle", "checking", "up-to-date", ...), for logs and the test hook.
  const char* name() const;
};

// The one shared, mutex-guarded cell of the state. Lock order: this cell before the UI command
// queue (the About section pushes its commands while it holds the state).
struct UpdateCell {
  std::mutex mu{};
  UpdateState state{};

  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mu);
    return std::forward<F>(f)(state);
  }
  UpdateState get() {
    std::lock_guard lock(mu);
    return state;
  }
};
using SharedUpdateState = std::shared_ptr<UpdateCell>;

inline SharedUpdateState make_update_state() { return std::make_shared<UpdateCell>(); }

// The version to announce now: the offered version while the state is Available and it differs
// from the last one announced; none otherwise.
std::optional<std::string> update_notify_edge(const std::optional<std::string>& last_announced,
                                              const UpdateState& state);

}  // namespace bkl_ui::update
