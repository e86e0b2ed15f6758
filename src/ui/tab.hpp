// One tab of the window: its place on the tab bar and what it does each frame.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace selvaro {

class GuiContext;

// A feature's tab, made by its `make_<feature>_tab` and listed in app/tabs.cpp.
struct Tab {
  std::string id;     // short and stable: tests, screenshots and links name the tab by it
  std::string label;  // on the tab bar; its emoji get glyphs because they are here
  // Texts the section draws that are made from data rather than written in
  // its code (a device kind's icon), so that their emoji get glyphs too.
  std::vector<std::string> drawn_texts;
  // Draws the tab's section while the tab is shown.
  std::function<void(GuiContext&)> draw;
  // The feature's work of every frame, shown or not, after the section is
  // drawn; empty when there is none.
  std::function<void(GuiContext&)> every_frame;
  // What the feature keeps when the window closes (files it would lose
  // otherwise); empty when there is nothing to keep. Called once, before the
  // tabs are destroyed.
  std::function<void()> at_close;
  // The feature's state as `std::shared_ptr<State>`, so that it can be found
  // by its type (state_of); the tab's functions share it.
  std::any state;
};

// The tab's state when it is a T; null otherwise.
template <class T>
T* state_of(const Tab& tab) {
  const auto* held = std::any_cast<std::shared_ptr<T>>(&tab.state);
  return held ? held->get() : nullptr;
}

}  // namespace selvaro
