// The calendar and reminders bridge over the local iCalendar store: round trips through a fresh
// store object, other programs' items kept, concurrent writers, failures, and tables for
// access, sources, note links and reminder extraction.
#include <gtest/gtest.h>
#include <fmt/core.h>
#include <libical/ical.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>
#include <thread>

#include "store_fixture.hpp"
#include "bkl_test/env.hpp"
#include "bkl_test/name_taker.hpp"
#include "bkl_test/temp_dir.hpp"

namespace {

using namespace bkl_platform_mac::eventkit;
using namespace bkl_platform_mac::eventkit::store_test;
using bkl_core::datetime::LocalDateTime;

class Bridge : public StoreTest {
 protected:
  fs::path events_file() const { return store.folder / "events" / "Brisklet.ics"; }
  fs::path reminders_file() const { return store.folder / "reminders" / "Reminders.ics"; }
  // Our reminders as one finished fetch of this store hands them over.
  static std::vector<FetchedReminder> fetch_all(EventKitSync& s) {
    auto [tx, rx] = reminder_channel();
    EXPECT_TRUE(s.fetch_bkl_reminders(std::move(tx)));
    s.queue.reset();  // waits for the store's thread to finish its work
    std::vector<FetchedReminder> fetched;
    EXPECT_EQ(rx.try_recv(fetched), ReminderReceiver::Poll::Ready);
    return fetched;
  }
};

std::string text_of(icalcomponent* c) {
  char* s = icalcomponent_as_ical_string_r(c);
  std::string out = s;
  std::free(s);
  return out;
}

// The serialized component with this UID in a calendar file; empty when absent.
std::string component_text(const fs::path& file, const char* uid) {
  std::string text = bkl_test::read_file(file);
  icalcomponent* cal = icalparser_parse_string(text.c_str());
  if (!cal) return "";
  std::string out;
  for (icalcomponent* c = icalcomponent_get_first_component(cal, ICAL_ANY_COMPONENT); c;
       c = icalcomponent_get_next_component(cal, ICAL_ANY_COMPONENT)) {
    const char* u = icalcomponent_get_uid(c);
    if (u && std::string_view(u) == uid) out = text_of(c);
  }
  icalcomponent_free(cal);
  return out;
}

size_t components(const fs::path& file, icalcomponent_kind kind) {
  std::string text = bkl_test::read_file(file);
  icalcomponent* cal = icalparser_parse_string(text.c_str());
  if (!cal) return 0;
  size_t n = icalcomponent_count_components(cal, kind);
  icalcomponent_free(cal);
  return n;
}

TEST_F(Bridge, EventsRoundTripThroughAFreshStoreObject) {
  {
    auto s = fresh();
    auto cal = s.find_or_create_calendar();
    ASSERT_TRUE(cal) << cal.error().display();
    EXPECT_EQ(cal->title, "Brisklet");
    ASSERT_TRUE(s.upsert_event(*cal, std::nullopt, "n1", "Dentist \"Lin\", 3; x", LocalDateTime{NOW + 3600, 0, 0}));
    ASSERT_TRUE(s.upsert_event(*cal, std::nullopt, "n2", "Call", LocalDateTime{NOW - 86'400, 0, 8 * 3600}));
  }
  struct stat st {};
  ASSERT_EQ(::stat(events_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(bkl_test::read_file(events_file()).find("DTEND:20261213T120000Z"), std::string::npos);

  auto s = fresh();
  auto got = s.fetch_bkl_events();
  ASSERT_TRUE(got) << got.error().display();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].note_id, "n1");
  EXPECT_EQ((*got)[0].title, "Dentist \"Lin\", 3; x");
  EXPECT_EQ((*got)[0].start.unix_secs, NOW + 3600);
  EXPECT_EQ((*got)[0].event.end, NOW + 7200);
  EXPECT_EQ((*got)[0].event.url, std::optional<std::string>("bkl://note/n1"));
  EXPECT_EQ((*got)[1].start.unix_secs, NOW - 86'400);

  // Update in place, then remove: the other event is untouched.
  auto cal = s.find_or_create_calendar();
  ASSERT_TRUE(s.upsert_event(*cal, (*got)[0], "n1", "Dentist", LocalDateTime{NOW + 7200, 0, 0}));
  ASSERT_TRUE(s.remove_event((*got)[1]));
  auto again = fresh().fetch_bkl_events();
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ((*again)[0].title, "Dentist");
  EXPECT_EQ((*again)[0].event.uid, (*got)[0].event.uid);
  EXPECT_EQ((*again)[0].start.unix_secs, NOW + 7200);
  // The calendar was reused, not made again.
  EXPECT_EQ(fs::directory_iterator(store.folder / "events")->path().filename(), "Brisklet.ics");
  EXPECT_EQ(std::distance(fs::directory_iterator(store.folder / "events"), fs::directory_iterator()), 1);
}

TEST_F(Bridge, RemindersRoundTripWithAFloatingDueAndTheirCompletion) {
  std::vector<FetchedReminder> fetched;
  auto fetch = [&] {
    auto s = fresh();
    auto [tx, rx] = reminder_channel();
    EXPECT_TRUE(s.fetch_bkl_reminders(std::move(tx)));
    s.queue.reset();  // waits for the store's thread to finish its work
    fetched.clear();
    return rx.try_recv(fetched);
  };
  {
    auto s = fresh();
    auto list = s.default_or_fallback_list();
    ASSERT_TRUE(list) << list.error().display();
    // 18:00 at +08:00 is written as the wall clock 18:00.
    ASSERT_TRUE(s.upsert_reminder(*list, std::nullopt, "r1", "Pay rent", LocalDateTime{NOW, 0, 8 * 3600}, false));
  }
  EXPECT_NE(bkl_test::read_file(reminders_file()).find("DUE:20261213T180000\r\n"), std::string::npos)
      << bkl_test::read_file(reminders_file());
  ASSERT_EQ(fetch(), ReminderReceiver::Poll::Ready);
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].note_id, "r1");
  EXPECT_EQ(fetched[0].title, "Pay rent");
  EXPECT_EQ(fetched[0].due.unix_secs, NOW + 8 * 3600);  // read back in the local zone (UTC here)
  EXPECT_FALSE(fetched[0].completed);

  auto s = fresh();
  ASSERT_TRUE(s.set_reminder_completed(fetched[0], true));
  EXPECT_NE(bkl_test::read_file(reminders_file()).find("STATUS:COMPLETED"), std::string::npos);
  ASSERT_EQ(fetch(), ReminderReceiver::Poll::Ready);
  EXPECT_TRUE(fetched[0].completed);
  ASSERT_TRUE(s.remove_reminder(fetched[0]));
  ASSERT_EQ(fetch(), ReminderReceiver::Poll::Ready);
  EXPECT_TRUE(fetched.empty());
  // The default list is used; no "Brisklet" list was made beside it.
  EXPECT_FALSE(fs::exists(store.folder / "reminders" / "Brisklet.ics"));
}

TEST_F(Bridge, OtherProgramsItemsSurviveEveryWriteUnchanged) {
  const std::string foreign_events =
      "BEGIN:VCALENDAR\r\nPRODID:-//Other//EN\r\nVERSION:2.0\r\nX-WR-CALNAME:Brisklet\r\n"
      "BEGIN:VEVENT\r\nUID:foreign-1\r\nSUMMARY:Team lunch\r\nDTSTART:20261214T120000Z\r\n"
      "DTEND:20261214T130000Z\r\nLOCATION:Canteen\r\nX-OTHER-APP:keep me\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:foreign-2\r\nSUMMARY:Not ours\r\nDTSTART:20261214T150000Z\r\n"
      "DTEND:20261214T160000Z\r\nURL:https://example.com/x\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  const std::string foreign_todos =
      "BEGIN:VCALENDAR\r\nPRODID:-//Other//EN\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:foreign-todo\r\n"
      "SUMMARY:Buy milk\r\nDUE;VALUE=DATE:20261215\r\nPRIORITY:1\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
  bkl_test::write_file(events_file(), foreign_events);
  bkl_test::write_file(reminders_file(), foreign_todos);
  std::string e1 = component_text(events_file(), "foreign-1");
  std::string e2 = component_text(events_file(), "foreign-2");
  std::string t1 = component_text(reminders_file(), "foreign-todo");
  ASSERT_FALSE(e1.empty());

  auto s = fresh();
  auto cal = s.find_or_create_calendar();
  ASSERT_TRUE(cal);
  EXPECT_EQ(cal->id, "Brisklet");  // the existing calendar, by its title
  ASSERT_TRUE(s.upsert_event(*cal, std::nullopt, "n1", "Mine", LocalDateTime{NOW, 0, 0}));
  auto events = s.fetch_bkl_events();
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);  // items without a note URL are never returned
  ASSERT_TRUE(s.upsert_event(*cal, (*events)[0], "n1", "Mine 2", LocalDateTime{NOW, 0, 0}));
  ASSERT_TRUE(s.remove_event((*events)[0]));
  auto list = s.default_or_fallback_list();
  ASSERT_TRUE(s.upsert_reminder(*list, std::nullopt, "r1", "Mine", LocalDateTime{NOW, 0, 0}, true));

  EXPECT_EQ(component_text(events_file(), "foreign-1"), e1);
  EXPECT_EQ(component_text(events_file(), "foreign-2"), e2);
  EXPECT_EQ(component_text(reminders_file(), "foreign-todo"), t1);
  EXPECT_EQ(components(events_file(), ICAL_VEVENT_COMPONENT), 2u);
  EXPECT_EQ(components(reminders_file(), ICAL_VTODO_COMPONENT), 2u);
}

// Properties and components libical does not know (newer RFC 9073/9074 ones, a malformed GEO,
// a long folded line) are kept byte for byte, with the calendar's own header, through saves and
// removals of our items in the same file.
TEST_F(Bridge, ForeignComponentsKeepTheirExactBytesThroughOurWrites) {
  const std::string header =
      "BEGIN:VCALENDAR\r\nPRODID:-//Other//EN\r\nVERSION:2.0\r\nX-WR-CALNAME:Brisklet\r\n"
      "X-OTHER-CAL;X-P=\"a:b\":value\r\n";
  const std::string foreign =
      "BEGIN:VEVENT\r\nUID:foreign-rich\r\nDTSTAMP:20261201T090000Z\r\n"
      "SUMMARY:Planning with a summary long enough that the writer folded it over more than one "
      "li\r\n ne of the file\r\nDTSTART:20261214T120000Z\r\nDTEND:20261214T130000Z\r\n"
      "STYLED-DESCRIPTION;VALUE=TEXT;FMTTYPE=text/html:<p>Agenda</p>\r\n"
      "CONCEPT:https://example.com/concepts/planning\r\nLINK;LINKREL=latest-version;VALUE=URI:https://example.com/v2\r\n"
      "GEO:abc\r\nX-OTHER-APP:keep me\r\n"
      "BEGIN:PARTICIPANT\r\nUID:p1\r\nPARTICIPANT-TYPE:SPEAKER\r\nCALENDAR-ADDRESS:mailto:a@example.com\r\n"
      "END:PARTICIPANT\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\nDESCRIPTION:Soon\r\nEND:VALARM\r\n"
      "END:VEVENT\r\n";
  const std::string other = "BEGIN:X-OTHER\r\nX-THING:1\r\nEND:X-OTHER\r\n";
  bkl_test::write_file(events_file(), header + foreign + other + "END:VCALENDAR\r\n");

  auto s = fresh();
  auto cal = s.find_or_create_calendar();
  ASSERT_TRUE(cal) << cal.error().display();
  ASSERT_TRUE(s.upsert_event(*cal, std::nullopt, "n1", "Mine", LocalDateTime{NOW, 0, 0}));
  ASSERT_TRUE(s.upsert_event(*cal, std::nullopt, "n2", "Mine too", LocalDateTime{NOW + 3600, 0, 0}));
  auto events = s.fetch_bkl_events();
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 2u);
  ASSERT_TRUE(s.upsert_event(*cal, (*events)[0], "n1", "Mine 2", LocalDateTime{NOW, 0, 0}));
  ASSERT_TRUE(s.remove_event((*events)[1]));

  std::string after = bkl_test::read_file(events_file());
  EXPECT_TRUE(after.starts_with(header)) << after;
  EXPECT_NE(after.find(foreign + other), std::string::npos) << after;
  EXPECT_TRUE(after.ends_with("END:VCALENDAR\r\n")) << after;
  EXPECT_EQ(after.find("X-LIC-ERROR"), std::string::npos) << after;
  auto again = fresh().fetch_bkl_events();
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ((*again)[0].title, "Mine 2");

  // Removing our last item leaves the file exactly as the other program wrote it.
  ASSERT_TRUE(s.remove_event((*again)[0]));
  EXPECT_EQ(bkl_test::read_file(events_file()), header + foreign + other + "END:VCALENDAR\r\n");
}

// Another program may add properties and components to one of our own items (newer RFC
// 9073/9074 properties, a malformed GEO, its own X- lines, an alarm). When we change that item,
// only the properties we manage are replaced: every other line of it is written back as read,
// and libical's X-LIC-ERROR never appears.
TEST_F(Bridge, ForeignLinesInOurOwnItemsSurviveOurChanges) {
  const std::vector<std::pair<const char*, std::string>> lines = {
      {"styled description", "STYLED-DESCRIPTION;VALUE=TEXT;FMTTYPE=text/html:<p>Agenda</p>\r\n"},
      {"concept", "CONCEPT:https://example.com/concepts/planning\r\n"},
      {"link", "LINK;LINKREL=latest-version;VALUE=URI:https://example.com/v2\r\n"},
      {"malformed geo", "GEO:abc\r\n"},
      {"x-property with a parameter", "X-FOO;PARAM=1:v\r\n"},
      {"folded x-property", "X-LONG:" + std::string(70, 'a') + "\r\n " + std::string(40, 'b') + "\r\n"},
      {"alarm", "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\nDESCRIPTION:Soon\r\nEND:VALARM\r\n"},
      {"participant", "BEGIN:PARTICIPANT\r\nUID:p1\r\nPARTICIPANT-TYPE:SPEAKER\r\nEND:PARTICIPANT\r\n"},
      {"unknown sub-component", "BEGIN:X-THING\r\nGEO:x\r\nEND:X-THING\r\n"},
  };
  // The foreign text goes in after the item's first line and before its END line.
  const auto add_foreign = [](const fs::path& file, const char* item, const std::string& text) {
    std::string s = bkl_test::read_file(file);
    const std::string begin = fmt::format("BEGIN:{}\r\n", item);
    const std::string end = fmt::format("END:{}\r\n", item);
    size_t at = s.find(end);
    ASSERT_NE(at, std::string::npos) << s;
    s.insert(at, text);
    at = s.find(begin);
    ASSERT_NE(at, std::string::npos) << s;
    s.insert(at + begin.size(), text);
    bkl_test::write_file(file, s);
  };
  const auto count = [](const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
  };
  for (const auto& [what, text] : lines) {
    SCOPED_TRACE(what);
    fs::remove_all(store.folder);
    auto s = fresh();
    auto cal = s.find_or_create_calendar();
    ASSERT_TRUE(cal) << cal.error().display();
    ASSERT_TRUE(s.upsert_event(*cal, std::nullopt, "n1", "Mine", LocalDateTime{NOW, 0, 0}));
    add_foreign(events_file(), "VEVENT", text);
    auto events = fresh().fetch_bkl_events();
    ASSERT_TRUE(events) << events.error().display();
    ASSERT_EQ(events->size(), 1u);
    ASSERT_TRUE(s.upsert_event(*cal, (*events)[0], "n1", "Mine 2", LocalDateTime{NOW + 7200, 0, 0}));
    std::string after = bkl_test::read_file(events_file());
    EXPECT_EQ(count(after, text), 2u) << after;
    EXPECT_EQ(after.find("X-LIC-ERROR"), std::string::npos) << after;
    EXPECT_EQ(count(after, "SUMMARY:"), 1u) << after;
    auto again = fresh().fetch_bkl_events();
    ASSERT_TRUE(again) << again.error().display();
    ASSERT_EQ(again->size(), 1u) << after;
    EXPECT_EQ((*again)[0].title, "Mine 2");
    EXPECT_EQ((*again)[0].note_id, "n1");
    EXPECT_EQ((*again)[0].event.start, NOW + 7200);

    auto list = s.default_or_fallback_list();
    ASSERT_TRUE(list);
    ASSERT_TRUE(s.upsert_reminder(*list, std::nullopt, "r1", "Pay rent", LocalDateTime{NOW, 0, 0}, false));
    add_foreign(reminders_file(), "VTODO", text);
    auto fetched = fetch_all(s);
    ASSERT_EQ(fetched.size(), 1u);
    ASSERT_TRUE(s.set_reminder_completed(fetched[0], true));
    after = bkl_test::read_file(reminders_file());
    EXPECT_EQ(count(after, text), 2u) << after;
    EXPECT_EQ(after.find("X-LIC-ERROR"), std::string::npos) << after;
    EXPECT_EQ(count(after, "STATUS:"), 1u) << after;
    EXPECT_NE(after.find("STATUS:COMPLETED\r\n"), std::string::npos) << after;
  }
}

// Calendar files in the shapes other programs write (bare newlines, lower-case names, a byte
// order mark, a time zone and an item we cannot read) keep every byte through a save and a
// removal of our item, and our item takes the file's line ends.
TEST_F(Bridge, ForeignCalendarShapesKeepTheirBytesThroughASaveAndARemoval) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"bare newlines",
       "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Other//EN\nX-WR-CALNAME:Brisklet\nBEGIN:VEVENT\nUID:a\n"
       "DTSTART:20261214T120000Z\nSUMMARY:Folded\n  over\nGEO:abc\nEND:VEVENT\nEND:VCALENDAR\n"},
      {"lower-case names",
       "begin:vcalendar\r\nversion:2.0\r\nprodid:-//Other//EN\r\nX-WR-CALNAME:Brisklet\r\nbegin:vevent\r\n"
       "uid:b\r\ndtstart:20261214T120000Z\r\nstyled-description:<b>x</b>\r\nend:vevent\r\nend:vcalendar\r\n"},
      {"byte order mark, time zone, no final line end",
       "\xEF\xBB\xBF" "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nX-WR-CALNAME:Brisklet\r\n"
       "BEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
       "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:c\r\n"
       "DTSTART;TZID=Europe/Paris:20261214T120000\r\nLINK;VALUE=XML-REFERENCE:https://x/#y\r\nEND:VEVENT\r\n"
       "END:VCALENDAR"},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    bkl_test::write_file(events_file(), text);
    auto s = fresh();
    auto cal = s.find_or_create_calendar();
    ASSERT_TRUE(cal) << cal.error().display();
    ASSERT_TRUE(s.upsert_event(*cal, std::nullopt, "n1", "Mine", LocalDateTime{NOW, 0, 0}));
    std::string saved = bkl_test::read_file(events_file());
    if (text.find('\r') == std::string::npos) {
      EXPECT_EQ(saved.find('\r'), std::string::npos) << saved;
    }
    auto events = fresh().fetch_bkl_events();
    ASSERT_TRUE(events) << events.error().display();
    ASSERT_EQ(events->size(), 1u) << saved;
    EXPECT_EQ((*events)[0].title, "Mine");
    ASSERT_TRUE(s.remove_event((*events)[0]));
    EXPECT_EQ(bkl_test::read_file(events_file()), text);
  }
}

// Files another program left in the store that do not parse (plain text, two calendars in one
// file, one over the size limit) are passed over: the fetch still returns our reminders and
// events, and those files are never written.
TEST_F(Bridge, CalendarFilesThatDoNotParseArePassedOverAndKept) {
  auto s = fresh();
  auto list = s.default_or_fallback_list();
  ASSERT_TRUE(list);
  ASSERT_TRUE(s.upsert_reminder(*list, std::nullopt, "r1", "Pay rent", LocalDateTime{NOW, 0, 0}, false));
  auto cal = s.find_or_create_calendar();
  ASSERT_TRUE(cal);
  ASSERT_TRUE(s.upsert_event(*cal, std::nullopt, "n1", "Mine", LocalDateTime{NOW, 0, 0}));
  const std::string one = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nEND:VCALENDAR\r\n";
  const std::map<fs::path, std::string> foreign = {
      {store.folder / "reminders" / "Notes.ics", "just some notes\n"},
      {store.folder / "reminders" / "Two.ics", one + one},
      {store.folder / "events" / "Big.ics", std::string(17u << 20, 'x')},
      {store.folder / "events" / "Text.ics", "not a calendar"},
  };
  for (const auto& [path, text] : foreign) bkl_test::write_file(path, text);

  auto fetched = fetch_all(s);
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].title, "Pay rent");
  auto events = fresh().fetch_bkl_events();
  ASSERT_TRUE(events) << events.error().display();
  EXPECT_EQ(events->size(), 1u);
  auto again = fresh();
  ASSERT_TRUE(again.upsert_reminder(*again.default_or_fallback_list(), std::nullopt, "r2", "More",
                                    LocalDateTime{NOW, 0, 0}, false));
  // Changes to items we already have look through every file of their kind for the item (a
  // save may move it between calendars); the files that do not parse do not stop them.
  auto done = again.set_reminder_completed(fetched[0], true);
  EXPECT_TRUE(done) << done.error().display();
  auto moved = again.upsert_event(*cal, (*events)[0], "n1", "Mine, later", LocalDateTime{NOW + 3600, 0, 0});
  EXPECT_TRUE(moved) << moved.error().display();
  auto gone = again.remove_event((*events)[0]);
  EXPECT_TRUE(gone) << gone.error().display();
  for (const auto& [path, text] : foreign) EXPECT_EQ(bkl_test::read_file(path), text) << path;
}

TEST_F(Bridge, TwoWritersOfOneStoreLoseNothing) {
  auto s = fresh();
  auto cal = s.find_or_create_calendar();
  ASSERT_TRUE(cal);
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 2; ++t) {
    writers.emplace_back([&, t] {
      ical::LocalStore own{store.folder};  // a store object of its own
      for (int i = 0; i < 100; ++i) {
        ical::Event e{"", cal->id, fmt::format("t{} #{}", t, i), NOW + i, NOW + i + 3600,
                      fmt::format("bkl://note/t{}-{}", t, i)};
        if (!ical::save_event(own, e)) ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(components(events_file(), ICAL_VEVENT_COMPONENT), 200u);
  auto got = fresh().fetch_bkl_events();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 200u);
}

// Another program that makes "Brisklet.ics" while our calendar is being made there: its file is
// kept, and ours takes the next free name. The other program answers our temporary file.
TEST_F(Bridge, ANewCalendarNeverReplacesAFileThatAppearsWhileItIsWritten) {
  ASSERT_TRUE(ical::make_folders(store));
  const fs::path events = ical::kind_folder(store, ical::Entity::Event);
  bkl_test::NameTaker other(events, "Brisklet.ics", "theirs");
  auto made = ical::create_calendar(store, ical::Entity::Event, "Brisklet");
  ASSERT_TRUE(other.made());
  ASSERT_TRUE(made) << made.error().text;
  EXPECT_EQ(made->id, "Brisklet 2");
  EXPECT_EQ(bkl_test::read_file(events / "Brisklet.ics"), "theirs");
  EXPECT_TRUE(fs::exists(events / "Brisklet 2.ics"));
}

TEST_F(Bridge, AWriteThatCannotHappenKeepsTheOldFileAndSaysWhy) {
  auto s = fresh();
  auto cal = s.find_or_create_calendar();
  ASSERT_TRUE(s.upsert_event(*cal, std::nullopt, "n1", "Old", LocalDateTime{NOW, 0, 0}));
  std::string before = bkl_test::read_file(events_file());

  // A folder where the temporary file must go: the rename never happens.
  fs::create_directories(store.folder / "events" / ".Brisklet.ics.tmp");
  auto r = s.upsert_event(*cal, std::nullopt, "n2", "New", LocalDateTime{NOW, 0, 0});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("EventKit: " + events_file().string() + ": ")) << r.error().display();
  EXPECT_EQ(bkl_test::read_file(events_file()), before);

  // A file where the store's folder should be.
  auto blocked = EventKitSync::create_at({dir.path / "blocked"});
  bkl_test::write_file(dir.path / "blocked", "a file, not a folder");
  auto made = blocked.find_or_create_calendar();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().display(),
            "EventKit: " + (dir.path / "blocked").string() + ": Not a directory (os error 20)");
  EXPECT_EQ(bkl_test::read_file(dir.path / "blocked"), "a file, not a folder");

  // A calendar file that does not parse is never replaced.
  bkl_test::write_file(store.folder / "events" / "Brisklet.ics", "garbage");
  EXPECT_FALSE(s.upsert_event(*cal, std::nullopt, "n3", "x", LocalDateTime{NOW, 0, 0}));
  EXPECT_EQ(bkl_test::read_file(events_file()), "garbage");
}

TEST_F(Bridge, WithoutFullAccessNothingIsFetched) {
  for (int status : {0, 1, 2, 4}) {
    auto s = fresh();
    s.authorization = [status](Entity) { return status; };
    auto events = s.fetch_bkl_events();
    ASSERT_FALSE(events);
    EXPECT_EQ(events.error().display(), "calendar access not authorized");
    auto [tx, rx] = reminder_channel();
    auto fetched = s.fetch_bkl_reminders(std::move(tx));
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error(), SyncError{SyncError::NotAuthorized{}});
    std::vector<FetchedReminder> out;
    EXPECT_EQ(rx.try_recv(out), ReminderReceiver::Poll::Closed);
    auto req = s.request_access();
    s.queue.reset();
    EXPECT_EQ(req->load(), 255);
  }
  auto s = fresh();
  auto req = s.request_reminders_access();
  s.queue.reset();
  EXPECT_EQ(req->load(), 1);
}

// The local store stands in for the system's permission: it is granted while the store can be
// used, and asking makes its folders.
TEST(LocalAccess, TheStoreBeingUsableIsTheAccess) {
  bkl_test::TempDir dir;
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> arrange;
    bool granted_before, granted_after;
    bool reminders_after;  // each kind has its own folder
  };
  std::vector<Case> cases{
      {"missing under a writable folder", [](const fs::path&) {}, true, true, true},
      {"a file where the store should be", [](const fs::path& f) { bkl_test::write_file(f, "x"); }, false, false, false},
      {"a file where a folder above it should be",
       [](const fs::path& f) { bkl_test::write_file(f.parent_path(), "x"); }, false, false, false},
      {"a file where the events folder should be",
       [](const fs::path& f) {
         fs::create_directories(f);
         bkl_test::write_file(f / "events", "x");
       },
       false, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path folder = dir.path / std::to_string(n++) / "cfg" / "calendars";
    fs::create_directories(folder.parent_path().parent_path());
    c.arrange(folder);
    auto s = EventKitSync::create_at(ical::LocalStore{folder});
    EXPECT_EQ(s.access_granted(), c.granted_before) << c.name;
    // Only asking creates anything.
    EXPECT_EQ(fs::exists(folder / "events"), c.name.ends_with("events folder should be")) << c.name;
    auto req = s.request_access();
    auto rem = s.request_reminders_access();
    s.queue.reset();
    EXPECT_EQ(req->load(), c.granted_after ? 1 : 255) << c.name;
    EXPECT_EQ(rem->load(), c.reminders_after ? 1 : 255) << c.name;
    EXPECT_EQ(fs::is_directory(folder / "events"), c.granted_after) << c.name;
  }
}

// The local store authorises nothing: a store its folders make unusable says which folder refused
// and why, for either mirror, never that access was not authorised.
TEST(LocalAccess, AStoreThatCannotBeUsedSaysWhatRefused) {
  bkl_test::TempDir dir;
  const fs::path folder = dir.path / "cfg" / "calendars";
  bkl_test::write_file(folder, "a file where the store goes");
  auto s = EventKitSync::create_at(ical::LocalStore{folder});
  const std::string said = folder.string() + ": Not a directory (os error 20)";
  auto events = s.fetch_bkl_events();
  ASSERT_FALSE(events);
  EXPECT_EQ(events.error(), SyncError::store(said));
  auto [tx, rx] = reminder_channel();
  auto fetched = s.fetch_bkl_reminders(std::move(tx));
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error(), SyncError::store(said));
}

TEST_F(Bridge, TheFetchWindowAndTheMainThread) {
  auto s = fresh();
  auto cal = s.find_or_create_calendar();
  constexpr std::int64_t DAY = 86'400;
  struct Case {
    const char* id;
    std::int64_t start;
    bool fetched;
  };
  std::vector<Case> cases{{"back364", NOW - 364 * DAY, true},
                          {"back366", NOW - 366 * DAY, false},
                          {"edge-back", NOW - 365 * DAY - 3600, false},
                          {"ahead729", NOW + 729 * DAY, true},
                          {"ahead731", NOW + 731 * DAY, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(s.upsert_event(*cal, std::nullopt, c.id, c.id, LocalDateTime{c.start, 0, 0}));
  }
  auto got = s.fetch_bkl_events();
  ASSERT_TRUE(got);
  std::set<std::string> ids;
  for (const auto& e : *got) ids.insert(e.note_id);
  for (const auto& c : cases) EXPECT_EQ(ids.contains(c.id), c.fetched) << c.id;

  SyncResult<void> off;
  SyncResult<std::vector<FetchedEvent>> off_fetch;
  std::thread([&] {
    off = s.upsert_event(*cal, std::nullopt, "x", "x", LocalDateTime{NOW, 0, 0});
    off_fetch = s.fetch_bkl_events();
  }).join();
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().display(), "EventKit: not on main thread");
  ASSERT_FALSE(off_fetch);
  EXPECT_EQ(off_fetch.error().display(), "EventKit: not on main thread");
}

TEST(NoteUrls, OnlyTheNotePrefixGivesAnId) {
  struct Case {
    std::optional<std::string> url;
    std::optional<std::string> id;
  };
  for (const auto& c : std::vector<Case>{{"bkl://note/a1", "a1"},
                                         {"bkl://note/", ""},
                                         {"bkl://other/a1", std::nullopt},
                                         {"bkl://note", std::nullopt},
                                         {"https://bkl/note/a1", std::nullopt},
                                         {std::nullopt, std::nullopt}}) {
    EXPECT_EQ(bkl_note_id(c.url), c.id) << c.url.value_or("(none)");
  }
}

TEST(Sources, NetworkFirstThenLocalElseNone) {
  EXPECT_EQ(pick_source({{"l", 0}, {"c", 2}, {"c2", 2}})->id, "c");
  EXPECT_EQ(pick_source({{"x", 1}, {"l", 0}})->id, "l");
  EXPECT_FALSE(pick_source({{"x", 1}, {"y", 4}}));
  EXPECT_EQ(SyncError{SyncError::NoSource{}}.display(), "no calendar source (iCloud/local)");
}

TEST(ExtractReminders, IncompleteAndNonexistentTimesAreLeftOut) {
  // Central Europe: 2026-03-29 02:30 does not exist, 2026-10-25 02:30 happens twice.
  bkl_test::TzGuard tz("CET-1CEST,M3.5.0,M10.5.0/3");
  auto rem = [](std::string uid, std::optional<ical::DueComponents> due, std::string url = "") {
    ical::Reminder r;
    r.uid = uid;
    r.title = uid;
    r.url = url.empty() ? "bkl://note/" + uid : url;
    r.due = due;
    return r;
  };
  using D = ical::DueComponents;
  std::vector<ical::Reminder> in{
      rem("ok", D{2026, 12, 13, 9, 30, 5}),
      rem("date-only", D{2026, 12, 13, {}, {}, {}}),
      rem("no-second", D{2026, 12, 13, 9, 30, {}}),
      rem("no-due", std::nullopt),
      rem("feb-30", D{2026, 2, 30, 9, 0, 0}),
      rem("hour-24", D{2026, 12, 13, 24, 0, 0}),
      rem("negative", D{2026, 12, 13, -1, 0, 0}),
      rem("gap", D{2026, 3, 29, 2, 30, 0}),
      rem("repeat", D{2026, 10, 25, 2, 30, 0}),
      rem("foreign", D{2026, 12, 13, 9, 0, 0}, "https://example.com"),
  };
  auto out = extract_reminder_items(in);
  std::vector<std::string> ids;
  for (const auto& r : out) ids.push_back(r.note_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"ok", "repeat"}));
  EXPECT_EQ(out[0].due.unix_secs, 1'797'150'605);  // 09:30:05 at +01:00
  EXPECT_EQ(out[1].due.unix_secs, 1'792'888'200);  // 00:30 UTC, the first 02:30
}

}  // namespace
