/*
 * Tests the view tree in window coordinates: converting points between flipped and unflipped
 * views, the window and the screen; hit-testing that picks the deepest visible view; scroll views
 * that clamp and clip; and stack views that place fixed-size buttons and mark overflow as clipped.
 * It also covers the application's window registry, key-window notifications, first responder,
 * repaint requests, event routing and unlinking when parents die. Within a test, later checks
 * depend on earlier changes such as hidden flags, widths and removals, so statement order matters.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bkl_sys/view/window.hpp"

using namespace bkl_sys;

namespace {

// A 300 x 400 window with a flipped content view; A is unflipped at (10, 20) from the content's
// top; B is flipped at the bottom of A.
struct Tree : ::testing::Test {
  // The content view spans the window's 300 x 400, so a flipped content y of 65 lies 400 - 65 =
  // 335 above the window's bottom edge.
  WindowPtr win = make_window("bkl-sticky-a", Rect{100, 100, 300, 400});
  // Unflipped, so A's own y runs upward from its bottom edge, which sits at content y 20 + 50 =
  // 70.
  ViewPtr a = make_view(Rect{10, 20, 100, 50}, false);
  // Flipped inside an unflipped parent: B fills A-local y 0 to 10, and its own y counts down from
  // A-local 10.
  ViewPtr b = make_view(Rect{0, 0, 40, 10}, true);
  void SetUp() override {
    add_subview(*win->content_view, a);
    add_subview(*a, b);
  }
};

}  // namespace

TEST_F(Tree, PointConversionThroughFlippedAndUnflippedViews) {
  // Each case: a view, a point in it, the same point in window coordinates (bottom-left origin).
  struct Case {
    View* v;
    Point p;
    Point window;
  };
  const std::vector<Case> cases = {
      {win->content_view.get(), {15, 65}, {15, 335}},
      {a.get(), {5, 5}, {15, 335}},  // 5 above A's bottom edge, which is 70 below the top
      {b.get(), {1, 1}, {11, 339}},  // 1 below B's top edge, which is 40 below A's top
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convert_to_window(*c.v, c.p), c.window);
    EXPECT_EQ(convert_from_window(*c.v, c.window), c.p);
  }
  // B's (1, 1) is A-local (1, 10 - 1) = (1, 9), because B counts down from its top at A-local 10
  // while A counts up.
  EXPECT_EQ(convert_point(Point{1, 1}, b.get(), a.get()), (Point{1, 9}));
  // Screen coordinates add the window frame's origin: (11 + 100, 339 + 100).
  EXPECT_EQ(convert_to_screen(*win, Point{11, 339}), (Point{111, 439}));
}

TEST_F(Tree, HitTestingFindsTheDeepestVisibleView) {
  View& root = *win->content_view;
  // Window (11, 339) is content (11, 61), inside A's content band 20 to 70 and then inside B's
  // box, so B beats A and the root.
  EXPECT_EQ(hit_test(root, Point{11, 339}), b.get());
  // Content (60, 65) gives A-local (50, 5), past B's width of 40, so the hit stops at A.
  EXPECT_EQ(hit_test(root, Point{60, 335}), a.get());
  EXPECT_EQ(hit_test(root, Point{200, 100}), &root);
  // x 301 lies beyond the window's width of 300, so no view is hit.
  EXPECT_EQ(hit_test(root, Point{301, 100}), nullptr);
  b->hidden = true;
  // With B hidden, the hit falls through to its parent instead of to nothing.
  EXPECT_EQ(hit_test(root, Point{11, 339}), a.get());
}

TEST_F(Tree, ScrollViewShowsAndHitsOnlyItsVisibleRect) {
  ViewPtr sv = make_scroll_view(Rect{0, 100, 300, 200});
  ViewPtr doc = make_view(Rect{0, 0, 300, 1000}, true);
  add_subview(*win->content_view, sv);
  set_document_view(*sv, doc);
  // A negative y delta moves the visible rect down the document, giving an offset of 50.
  scroll_by(*sv, Point{0, -50});
  EXPECT_EQ(visible_rect(*sv), (Rect{0, 50, 300, 200}));
  // Document y 60 is 10 below the visible top at 50, and the scroll view starts at content y 100:
  // 100 + 10 = 110.
  EXPECT_EQ(convert_point(Point{10, 60}, doc.get(), win->content_view.get()), (Point{10, 110}));
  EXPECT_EQ(hit_test(*win->content_view, Point{10, 400 - 110}), doc.get());
  // Scrolling is clamped to the document.
  scroll_by(*sv, Point{0, -5000});
  // The largest offset is the document height minus the visible height: 1000 - 200 = 800.
  EXPECT_DOUBLE_EQ(sv->scroll.content_offset.y, 800);
  scroll_by(*sv, Point{0, 5000});
  EXPECT_DOUBLE_EQ(sv->scroll.content_offset.y, 0);
}

TEST(StackView, LaysOutFixedButtonsAndClipsWhatDoesNotFit) {
  auto win = make_window("w", Rect{0, 0, 500, 100});
  // Spacing is 2, and the insets leave 8 points at each side, so items may use x 8 to 112.
  ViewPtr stack = make_stack_view(Rect{0, 1, 120, 32}, 2, EdgeInsets{0, 8, 0, 8});
  add_subview(*win->content_view, stack);
  std::vector<ViewPtr> buttons;
  for (int i = 0; i < 5; ++i) {
    buttons.push_back(make_button("icon", "b" + std::to_string(i)));
    add_arranged_subview(*stack, buttons.back());
  }
  // The buttons are 26 x 24, centred in the 32-high stack: (32 - 24) / 2 = 4.
  EXPECT_EQ(buttons[0]->frame, (Rect{8, 4, 26, 24}));
  // Each step is 26 + 2, so the third button sits at 8 + 2 * 28 = 64.
  EXPECT_EQ(buttons[2]->frame, (Rect{64, 4, 26, 24}));
  EXPECT_FALSE(buttons[2]->clipped);
  EXPECT_TRUE(buttons[3]->clipped);  // 92 + 26 > 120 - 8
  EXPECT_TRUE(buttons[4]->clipped);
  // The stack is unflipped inside a flipped content view: window y = 100 - (1 + 32) + 4 + 12.
  const Point on_b3 = convert_to_window(*stack, Point{100, 16});
  EXPECT_EQ(hit_test(*win->content_view, convert_to_window(*buttons[1], Point{5, 5})), buttons[1].get());
  // Stack point (100, 16) lies inside button 3's box (x 92 to 118), but clipped views are skipped,
  // so the stack itself is hit.
  EXPECT_EQ(hit_test(*win->content_view, on_b3), stack.get());
  // Wide enough, nothing is clipped; hidden arranged views take no room.
  stack->frame.width = 400;
  buttons[0]->hidden = true;
  layout_subtree_if_needed(*stack);
  EXPECT_FALSE(buttons[4]->clipped);
  // Hidden button 0 takes no slot, so button 1 moves to the left inset.
  EXPECT_DOUBLE_EQ(buttons[1]->frame.x, 8);
  remove_arranged_subview(*stack, *buttons[1]);
  // No layout call comes between the removal and this check, so removing an arranged view lays the
  // stack out again at once.
  EXPECT_DOUBLE_EQ(buttons[2]->frame.x, 8);
  EXPECT_EQ(find_by_identifier(*win->content_view, "b4"), buttons[4].get());
}

TEST(Windows, RegistryKeyWindowFirstResponderAndRepaint) {
  Application app;
  NotificationCenter nc;
  app.set_notification_center(nc);
  auto w1 = make_window("bkl-sticky-1", Rect{0, 0, 200, 200});
  auto w2 = make_window("settings", Rect{0, 0, 200, 200});
  app.add_window(w1);
  app.add_window(w2);
  EXPECT_EQ(app.window_by_title("bkl-sticky-1"), w1);
  // Titles match whole, never by prefix.
  EXPECT_EQ(app.window_by_title("bkl-sticky-"), nullptr);
  EXPECT_NE(w1->number, w2->number);

  std::vector<std::string> seen;
  // An empty name with a null object receives every notification posted through nc.
  nc.add_observer("", nullptr, [&](const Notification& n) { seen.push_back(n.name); });
  app.make_key_and_order_front(*w1);
  app.make_key_and_order_front(*w2);
  EXPECT_EQ(app.key_window(), w2.get());
  EXPECT_TRUE(seen.empty());  // key changes arrive from the loop, never inside the call
  nc.drain_queued();
  // w1 becomes key, resigns when w2 takes over, and w2 becomes key, in that order.
  EXPECT_EQ(seen, (std::vector<std::string>{"NSWindowDidBecomeKeyNotification", "NSWindowDidResignKeyNotification",
                                            "NSWindowDidBecomeKeyNotification"}));

  ViewPtr field = make_view(Rect{0, 0, 10, 10});
  field->accepts_first_responder = true;
  ViewPtr inert = make_view(Rect{0, 0, 10, 10});
  add_subview(*w1->content_view, field);
  add_subview(*w1->content_view, inert);
  EXPECT_FALSE(make_first_responder(*w2, field.get()));  // not in that window
  EXPECT_FALSE(make_first_responder(*w1, inert.get()));  // does not accept
  EXPECT_TRUE(make_first_responder(*w1, field.get()));
  remove_from_superview(*field);
  // Taking the first responder out of its window clears the window's first_responder.
  EXPECT_EQ(w1->first_responder, nullptr);

  std::atomic<int> hooks{0};
  w1->repaint_hook = [&] { ++hooks; };
  // One call comes from another thread and one from this thread; both count and both run the hook.
  std::thread t([&] { request_repaint(*w1); });
  t.join();
  request_repaint(*w1);
  EXPECT_EQ(w1->repaint_requests.load(), 2u);
  EXPECT_EQ(hooks.load(), 2);

  bool terminated = false;
  nc.add_observer(std::string(APP_WILL_TERMINATE), nullptr, [&](const Notification&) { terminated = true; });
  // Unlike the key changes, will-terminate reaches observers within the call, with no drain.
  app.post_will_terminate();
  EXPECT_TRUE(terminated);
}

TEST(Windows, DispatchToNativeViewsOrTheToolkit) {
  Application app;
  auto w = make_window("bkl-sticky-1", Rect{0, 0, 200, 200});
  app.add_window(w);
  app.make_key_and_order_front(*w);
  std::vector<std::string> log;
  w->toolkit_sink = [&](const Event& e) { log.push_back("toolkit " + std::to_string(static_cast<int>(e.type))); };
  ViewPtr native = make_view(Rect{0, 0, 100, 100}, true);
  native->accepts_first_responder = true;
  native->on_event = [&](const Event& e) { log.push_back("native " + std::to_string(static_cast<int>(e.type))); };
  add_subview(*w->content_view, native);

  // Down on the native view (top-left quarter: window y above 100), dragged outside, up outside.
  app.send_event(Event::mouse_event(EventType::LeftMouseDown, Point{10, 150}, 0, w.get(), 1));
  // The drag and the up land outside the native view, yet both are logged as native: after a down
  // on a native view, the rest of that gesture follows it.
  app.send_event(Event::mouse_event(EventType::LeftMouseDragged, Point{150, 10}, 0, w.get(), 1));
  app.send_event(Event::mouse_event(EventType::LeftMouseUp, Point{150, 10}, 0, w.get(), 1));
  EXPECT_EQ(w->first_responder, native.get());
  // A key event with no window goes to the key window's first responder, here the native view.
  app.send_event(Event::key_event(EventType::KeyDown, {}, 0, 0, nullptr, "a", "a", false, keycode::A));
  // A click the toolkit takes moves the keys to it.
  app.send_event(Event::mouse_event(EventType::LeftMouseDown, Point{150, 10}, 0, w.get(), 1));
  app.send_event(Event::key_event(EventType::KeyDown, {}, 0, 0, nullptr, "a", "a", false, keycode::A));
  // Each of the six sends logs exactly one entry, in send order.
  EXPECT_EQ(log, (std::vector<std::string>{"native 0", "native 4", "native 1", "native 7", "toolkit 0", "toolkit 7"}));
}

TEST(KeyMap, ModifiersMapToPlatformValues) {
  EXPECT_EQ(modifier_flags_from({.ctrl = true}), 0x100000u);   // Command
  EXPECT_EQ(modifier_flags_from({.super = true}), 0x40000u);   // Control
  EXPECT_EQ(modifier_flags_from({.alt = true}), 0x80000u);     // Option
  EXPECT_EQ(modifier_flags_from({.shift = true}), 0x20000u);
  // With all four modifiers set, the result is the OR of the four single values.
  EXPECT_EQ(modifier_flags_from({.shift = true, .ctrl = true, .alt = true, .super = true}), 0x1E0000u);
  // Arrow keys carry the function flag even with no modifier held.
  EXPECT_EQ(implicit_key_flags(keycode::LEFT) & MOD_FUNCTION, MOD_FUNCTION);
  EXPECT_EQ(implicit_key_flags(keycode::DELETE), 0u);
  EXPECT_EQ(implicit_key_flags(keycode::ESCAPE), 0u);
}

TEST(Windows, ViewsOutlivingTheirWindowOrParentAreUnlinked) {
  auto child = make_view(Rect{0, 0, 10, 10});
  child->accepts_first_responder = true;
  {
    auto win = make_window("w", Rect{0, 0, 100, 100});
    auto parent = make_view(Rect{0, 0, 50, 50});
    add_subview(*win->content_view, parent);
    add_subview(*parent, child);
    ASSERT_TRUE(make_first_responder(*win, child.get()));
    remove_from_superview(*parent);
  }
  // Both the window and the parent are gone; the child holds no pointer to either.
  EXPECT_EQ(child->superview, nullptr);
  // Destroying the window and the parent left the child with neither a superview nor a window
  // pointer.
  EXPECT_EQ(child->window, nullptr);
  remove_from_superview(*child);
  {
    auto win = make_window("w", Rect{0, 0, 100, 100});
    add_subview(*win->content_view, child);
    // Adding a view under a content view sets its window pointer.
    EXPECT_EQ(child->window, win.get());
  }
  // Destroying the window unlinks the views still attached under its content view.
  EXPECT_EQ(child->window, nullptr);
  EXPECT_EQ(child->superview, nullptr);
}
