// The built program in a real window under a private Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

// Xlib's macros clash with GoogleTest's names: included last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// Writes the image as a binary PPM when SELVARO_SCREENSHOT names a file.
void maybe_save(XImage* img, int w, int h) {
  const char* path = std::getenv("SELVARO_SCREENSHOT");
  if (!path) return;
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      const char rgb[3] = {static_cast<char>((p >> 16) & 0xFF), static_cast<char>((p >> 8) & 0xFF),
                           static_cast<char>(p & 0xFF)};
      out.write(rgb, 3);
    }
}

TEST(Window, OpensTitledWindowDrawsAndExitsZeroWhenClosed) {
  testing::Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  auto app = testing::ChildProcess::start({SELVARO_BINARY}, {"DISPLAY=" + xvfb.display()});
  ASSERT_TRUE(app.started());

  std::unique_ptr<Display, DisplayCloser> d(XOpenDisplay(xvfb.display().c_str()));
  ASSERT_TRUE(d);
  Window win = 0;
  for (int i = 0; i < 200 && !win; ++i) {
    win = find_window(d.get(), DefaultRootWindow(d.get()), "Selvaro");
    if (!win) std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(win, 0u) << "no window titled Selvaro";
  XWindowAttributes attrs{};
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(XGetWindowAttributes(d.get(), win, &attrs));
    if (attrs.map_state == IsViewable) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(attrs.map_state, IsViewable);
  EXPECT_EQ(attrs.width, 1150);
  EXPECT_EQ(attrs.height, 750);

  // Wait until something is drawn: more than a handful of distinct colours.
  std::set<unsigned long> colours;
  for (int i = 0; i < 100 && colours.size() < 16; ++i) {
    std::this_thread::sleep_for(50ms);
    XImage* img = XGetImage(d.get(), win, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    ASSERT_TRUE(img);
    colours.clear();
    for (int y = 0; y < attrs.height; y += 3)
      for (int x = 0; x < attrs.width; x += 3) colours.insert(XGetPixel(img, x, y));
    if (colours.size() >= 16) maybe_save(img, attrs.width, attrs.height);
    XDestroyImage(img);
  }
  EXPECT_GE(colours.size(), 16u) << "the window looks blank";

  // Close it the way a window manager does.
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win;
  ev.xclient.message_type = XInternAtom(d.get(), "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d.get(), "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d.get(), win, False, NoEventMask, &ev);
  XFlush(d.get());
  EXPECT_EQ(app.wait(5s), 0);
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
  for (int i = 0; i < 200 && std::filesystem::exists(file); ++i) std::this_thread::sleep_for(50ms);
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
