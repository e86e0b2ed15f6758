// The built program in a real window under a private Xvfb.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/app_fixture.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/xvfb.hpp"

// Xlib's macros clash with GoogleTest's names: included last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace selvaro {
namespace {

using namespace std::chrono_literals;

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

Window find_window(Display* d, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    const bool match = title == name;
    XFree(name);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find_window(d, children[i], title);
  if (children) XFree(children);
  return found;
}

struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned long> pixels;  // 0xRRGGBB, row by row

  bool operator==(const Image&) const = default;
  unsigned long at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  std::size_t count(unsigned long colour) const {
    std::size_t n = 0;
    for (const auto p : pixels) n += p == colour ? 1 : 0;
    return n;
  }
  // Writes a binary PPM when SELVARO_SCREENSHOT_DIR names a folder.
  void maybe_save(const std::string& name) const {
    const char* dir = std::getenv("SELVARO_SCREENSHOT_DIR");
    if (!dir) return;
    std::ofstream out(std::string(dir) + "/" + name + ".ppm", std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (const auto p : pixels) {
      const char rgb[3] = {static_cast<char>((p >> 16) & 0xFF), static_cast<char>((p >> 8) & 0xFF),
                           static_cast<char>(p & 0xFF)};
      out.write(rgb, 3);
    }
  }
};

// CPU time of a process's main thread in clock ticks: it draws every frame.
long main_thread_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // Fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// The program in its own X server, and an X connection to look at and drive it.
class RunningWindow {
 public:
  explicit RunningWindow(const std::string& screen = "1280x1024x24",
                         const std::vector<std::string>& command = {SELVARO_BINARY})
      : xvfb_(screen) {
    if (xvfb_.display().empty()) return;
    app_ = testing::ChildProcess::start(command, {"DISPLAY=" + xvfb_.display()});
    if (!app_.started()) return;
    display_.reset(XOpenDisplay(xvfb_.display().c_str()));
    if (!display_) return;
    Display* d = display_.get();
    for (int i = 0; i < 200 && !window_; ++i) {
      window_ = find_window(d, DefaultRootWindow(d), "Selvaro");
      if (!window_) std::this_thread::sleep_for(50ms);
    }
    if (!window_) return;
    for (int i = 0; i < 200; ++i) {
      if (!XGetWindowAttributes(d, window_, &attrs_)) return;
      if (attrs_.map_state == IsViewable) break;
      std::this_thread::sleep_for(50ms);
    }
  }

  bool viewable() const { return window_ && attrs_.map_state == IsViewable; }
  const XWindowAttributes& attributes() const { return attrs_; }
  testing::ChildProcess& app() { return app_; }

  Image screenshot() {
    XGetWindowAttributes(display_.get(), window_, &attrs_);
    Image image{attrs_.width, attrs_.height, {}};
    XImage* img = XGetImage(display_.get(), window_, 0, 0, static_cast<unsigned>(attrs_.width),
                            static_cast<unsigned>(attrs_.height), AllPlanes, ZPixmap);
    if (!img) return image;
    const auto w = static_cast<std::size_t>(image.width);
    image.pixels.resize(w * static_cast<std::size_t>(image.height));
    auto out = image.pixels.begin();
    if (img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xFF0000 &&
        img->green_mask == 0xFF00 && img->blue_mask == 0xFF) {
      // Xvfb's usual layout, read row by row: a call per pixel is slow
      // under the sanitizers, and the tests take many pictures.
      for (int y = 0; y < image.height; ++y) {
        const auto* row =
            reinterpret_cast<const unsigned char*>(img->data) +
            static_cast<std::size_t>(y) * static_cast<std::size_t>(img->bytes_per_line);
        for (std::size_t x = 0; x < w; ++x, ++out) {
          const unsigned char* p = row + 4 * x;
          *out =
              static_cast<unsigned long>(p[2]) << 16 | static_cast<unsigned long>(p[1]) << 8 | p[0];
        }
      }
    } else {
      for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x, ++out) *out = XGetPixel(img, x, y) & 0xFFFFFF;
    }
    XDestroyImage(img);
    return image;
  }

  // The picture once the program has stopped drawing: the image and the main
  // thread's CPU time stay the same for a while (bounded).
  Image settled() {
    Image last = screenshot();
    long ticks = main_thread_ticks(app_.pid());
    int calm = 0;
    for (int i = 0; i < 400 && calm < 10; ++i) {
      std::this_thread::sleep_for(50ms);
      Image now = screenshot();
      const long now_ticks = main_thread_ticks(app_.pid());
      calm = now == last && now_ticks == ticks ? calm + 1 : 0;
      last = std::move(now);
      ticks = now_ticks;
    }
    return last;
  }

  // Without a window manager nobody gives the window the keyboard focus; the
  // toolkit follows the pointer only in a focused window.
  void focus() {
    XSetInputFocus(display_.get(), window_, RevertToParent, CurrentTime);
    XSync(display_.get(), False);
  }
  void move_to(ImVec2 pos) {
    XWarpPointer(display_.get(), None, window_, 0, 0, 0, 0, static_cast<int>(pos.x),
                 static_cast<int>(pos.y));
    XSync(display_.get(), False);
    pause();
  }
  // A click as a pointing device makes it: the release follows the press
  // after `hold`, which may be shorter than a frame.
  void click(std::chrono::milliseconds hold) {
    button(true);
    std::this_thread::sleep_for(hold);
    button(false);
    pause();
  }
  // A key pressed and released, each in a frame of its own.
  void key(KeySym sym, bool shift = false) {
    for (const bool press : {true, false}) {
      XEvent ev{};
      ev.xkey.type = press ? KeyPress : KeyRelease;
      fill(ev.xany);
      ev.xkey.root = DefaultRootWindow(display_.get());
      ev.xkey.time = next_time();
      ev.xkey.keycode = XKeysymToKeycode(display_.get(), sym);
      ev.xkey.state = shift ? ShiftMask : 0;
      ev.xkey.same_screen = True;
      send(ev, press ? KeyPressMask : KeyReleaseMask);
    }
  }
  void type(const std::string& text) {
    for (const char c : text) key(c == '.' ? XK_period : static_cast<KeySym>(c));
  }

  void close() {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window_;
    ev.xclient.message_type = XInternAtom(display_.get(), "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] =
        static_cast<long>(XInternAtom(display_.get(), "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_.get(), window_, False, NoEventMask, &ev);
    XFlush(display_.get());
  }

 private:
  void button(bool press) {
    XEvent ev{};
    ev.xbutton.type = press ? ButtonPress : ButtonRelease;
    fill(ev.xany);
    ev.xbutton.root = DefaultRootWindow(display_.get());
    ev.xbutton.time = next_time();
    ev.xbutton.button = Button1;
    ev.xbutton.same_screen = True;
    Window child;
    int root_x, root_y, x, y;
    unsigned mask;
    XQueryPointer(display_.get(), window_, &ev.xbutton.root, &child, &root_x, &root_y, &x, &y,
                  &mask);
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    ev.xbutton.x_root = root_x;
    ev.xbutton.y_root = root_y;
    ev.xbutton.state = press ? 0 : Button1Mask;
    XSendEvent(display_.get(), window_, True, press ? ButtonPressMask : ButtonReleaseMask, &ev);
    XSync(display_.get(), False);
  }
  void fill(XAnyEvent& any) {
    any.display = display_.get();
    any.window = window_;
  }
  void send(XEvent& ev, long mask) {
    XSendEvent(display_.get(), window_, True, mask, &ev);
    XSync(display_.get(), False);
    pause();
  }
  // The toolkit reads which keys and buttons are down once per frame: give
  // the program time to draw a frame between a press and its release.
  static void pause() { std::this_thread::sleep_for(200ms); }
  Time next_time() { return time_ += 100; }

  testing::Xvfb xvfb_;
  testing::ChildProcess app_;
  std::unique_ptr<Display, DisplayCloser> display_;
  Window window_ = 0;
  XWindowAttributes attrs_{};
  Time time_ = 1000;
};

// Where the program draws an item: the headless harness lays the window out
// with the same fonts and size.
// The window starts on the first tab, and so does this layout.
ImVec2 item_centre(const std::string& label) {
  testing::AppFixture layout;
  layout.gui.frames(2);
  const auto item = layout.gui.find(label);
  return item ? item->rect.GetCenter() : ImVec2(-1.0f, -1.0f);
}

TEST(Window, OpensTitledWindowDrawsAndExitsZeroWhenClosed) {
  RunningWindow w;
  ASSERT_TRUE(w.viewable()) << "no window titled Selvaro";
  EXPECT_EQ(w.attributes().width, 1150);
  EXPECT_EQ(w.attributes().height, 750);

  // Wait until something is drawn: more than a handful of distinct colours.
  std::set<unsigned long> colours;
  for (int i = 0; i < 100 && colours.size() < 16; ++i) {
    std::this_thread::sleep_for(50ms);
    const Image img = w.screenshot();
    colours.clear();
    for (int y = 0; y < img.height; y += 3)
      for (int x = 0; x < img.width; x += 3) colours.insert(img.at(x, y));
    if (colours.size() >= 16) img.maybe_save("start");
  }
  EXPECT_GE(colours.size(), 16u) << "the window looks blank";

  // Closed the way a window manager does.
  w.close();
  EXPECT_EQ(w.app().wait(5s), 0);
}

// The README's run command ends in tools/start.sh: it must find the program
// wherever the build put it, open the window and hand its exit status on.
TEST(Window, TheRunCommandStartsTheProgramTheBuildMade) {
  RunningWindow w("1280x1024x24", {SELVARO_SOURCE_DIR "/tools/start.sh", SELVARO_BUILD_DIR});
  ASSERT_TRUE(w.viewable()) << "tools/start.sh opened no window titled Selvaro";
  w.close();
  EXPECT_EQ(w.app().wait(5s), 0);
}

TEST(Window, FitsIntoAScreenSmallerThanItsSize) {
  RunningWindow w("1024x600x24");
  ASSERT_TRUE(w.viewable()) << "no window titled Selvaro";
  EXPECT_EQ(w.attributes().width, 1024);
  EXPECT_EQ(w.attributes().height, 600);
  w.settled().maybe_save("small_screen");
  w.close();
  EXPECT_EQ(w.app().wait(5s), 0);
}

// One click on a tab, the mouse left still: the last frame drawn shows the
// tab complete, as it looks after any further event; and then nothing is
// drawn any more.
struct TabVisit {
  std::string from;  // label of the tab shown before
  std::string to;    // label of the tab clicked
  std::string name;  // of the test and the screenshots: the tab's id
};

void PrintTo(const TabVisit& visit, std::ostream* out) {
  *out << visit.name;
}

// Every registered tab, reached from the tab after it on the bar.
std::vector<TabVisit> every_tab_visit() {
  const GuiApp app(AppEnvironment{});
  const auto& tabs = app.tabs();
  std::vector<TabVisit> visits;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    visits.push_back({tabs[(i + 1) % tabs.size()].label, tabs[i].label, tabs[i].id});
  }
  return visits;
}

// One window per visit, so that the visits run side by side.
class WindowTab : public ::testing::TestWithParam<TabVisit> {};

// In a network namespace of its own where that is allowed: the devices tab
// shows the machine's networks and the neighbours it hears, which the tests
// running beside this one keep changing.
std::vector<std::string> program_on_its_own_network() {
  if (::geteuid() != 0) return {SELVARO_BINARY};
  return {"unshare", "--net", SELVARO_BINARY};
}

TEST_P(WindowTab, IsCompleteAfterOneClickAndTheWindowIdles) {
  const TabVisit& c = GetParam();
  RunningWindow w("1280x1024x24", program_on_its_own_network());
  ASSERT_TRUE(w.viewable()) << "no window titled Selvaro";
  w.focus();
  // Released at once, within a frame or two, or a little later: the
  // release may come while the frames after the press are still drawn.
  for (const auto hold : {0ms, 5ms, 15ms}) {
    w.move_to(item_centre(c.from));
    w.click(hold);
    w.settled();
    w.move_to(item_centre(c.to));
    w.click(hold);
    const Image last = w.settled();
    last.maybe_save("first_visit_" + c.name);
    // A key that changes nothing brings frames, which show the same picture.
    w.key(XK_Shift_L);
    EXPECT_EQ(w.settled(), last) << c.name << ", released after " << hold.count() << " ms";
  }
  // Idle: the main thread draws nothing without an event.
  const long ticks = main_thread_ticks(w.app().pid());
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(main_thread_ticks(w.app().pid()), ticks) << c.name << ": frames while idle";
  w.close();
  EXPECT_EQ(w.app().wait(5s), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryPair, WindowTab, ::testing::ValuesIn(every_tab_visit()),
                         [](const ::testing::TestParamInfo<TabVisit>& visit) {
                           return visit.param.name;
                         });

TEST(Window, TheKeyboardAloneAddsALoopbackHost) {
  RunningWindow w;
  ASSERT_TRUE(w.viewable()) << "no window titled Selvaro";
  w.focus();
  w.settled();
  // Tab bar: the first Tab focuses "🔍 Multi-Scanner", the second "📊 Host Monitor".
  w.key(XK_Tab);
  w.key(XK_Tab);
  w.key(XK_space);
  const Image before = w.settled();
  before.maybe_save("keyboard_monitor_tab");
  // On past the tab labels after the monitor's into the name field, then the
  // IP field.
  const std::size_t labels_after = GuiApp(AppEnvironment{}).tabs().size() - 2;
  // Each group of keys is drawn before the next comes: under a slow build
  // (ThreadSanitizer, a busy machine) the focus must have moved before the
  // text arrives.
  for (std::size_t i = 0; i < labels_after + 1; ++i) w.key(XK_Tab);
  w.settled();
  w.type("loop");
  w.key(XK_Tab);
  w.settled();
  w.type("127.0.0.1");
  w.settled();
  w.key(XK_Return);
  const Image after = w.settled();
  after.maybe_save("keyboard_added");
  // The new row's "🔴 OFFLINE" is drawn in pure red.
  EXPECT_EQ(before.count(0xFF0000), 0u);
  EXPECT_GT(after.count(0xFF0000), 20u) << "no new row";
  w.close();
  EXPECT_EQ(w.app().wait(5s), 0);
}

TEST(Window, TheProgramReadsItsWatchListAtStartAndSetsACorruptOneAside) {
  testing::TempDir config;
  const auto file = config.write("selvaro/watchlist.json", "{\"hosts\": [");
  testing::Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  auto app = testing::ChildProcess::start(
      {SELVARO_BINARY}, {"DISPLAY=" + xvfb.display(), "XDG_CONFIG_HOME=" + config.path().string()});
  ASSERT_TRUE(app.started());
  std::unique_ptr<Display, DisplayCloser> d(XOpenDisplay(xvfb.display().c_str()));
  ASSERT_TRUE(d);
  Window win = 0;
  for (int i = 0; i < 200 && !win; ++i) {
    win = find_window(d.get(), DefaultRootWindow(d.get()), "Selvaro");
    if (!win) std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(win, 0u) << "no window titled Selvaro";
  // The list is loaded while the application object is made, right after
  // the window: wait for it, bounded.
  testing::wait_until([&] { return !std::filesystem::exists(file); }, 10s, {}, 50ms);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(testing::read_file(file.string() + ".bad"), "{\"hosts\": [");
  app.kill(SIGTERM);
  app.wait(5s);
}

TEST(Window, WithoutDisplayPrintsErrorAndExitsOne) {
  auto app = testing::ChildProcess::start(
      {"sh", "-c", std::string("exec \"") + SELVARO_BINARY + "\" 2>&1"},
      {"DISPLAY=", "WAYLAND_DISPLAY="}, true);
  ASSERT_TRUE(app.started());
  const std::string out = app.read_all(10s);
  EXPECT_EQ(app.wait(10s), 1);
  EXPECT_EQ(out.rfind("Error: ", 0), 0u) << out;
}

}  // namespace
}  // namespace selvaro
