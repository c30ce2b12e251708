// Headless Chromium for tests, driven through the DevTools protocol over
// --remote-debugging-pipe (fd 3 to the browser, fd 4 back; NUL-separated
// JSON). Each Browser has its own fresh profile folder, runs in its own
// process group and is ended (only it) when destroyed.
//
//   Browser b;
//   std::string why;
//   if (!Browser::Available(&why)) GTEST_SKIP() << why;
//   ASSERT_TRUE(b.Start(&why)) << why;
//   ASSERT_TRUE(b.Navigate(url));
//   ASSERT_TRUE(b.WaitForSelector("#ctl-1"));
//   b.Click("#ctl-1");                 // real mouse events at the element's centre
//   b.Type("#ctl-1002", "hello");      // focus and insert text (input events)
//   b.Key("Tab", /*shift=*/true);      // a key press (keyDown, keyUp)
//   std::string t = b.Text("#ctl-1003");
//   b.Screenshot("/tmp/page.png");
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>

// How long a wait on the page lasts before it counts as failed. Generous:
// the tests run on a busy 2-core machine, under sanitizers too, where
// Chromium and the program under test can be slow to take their turn; a
// passing wait ends as soon as its condition holds.
constexpr int kBrowserWaitMs = 60000;

class Browser {
 public:
  Browser() = default;
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Whether Chromium is installed here (BW_CHROMIUM names another binary).
  static bool Available(std::string* why);
  // Starts the browser with a blank page.
  bool Start(std::string* error);
  bool Navigate(const std::string& url);
  // Evaluates a JavaScript expression in the page (promises are awaited);
  // *ok false on an exception or a protocol failure.
  nlohmann::json Eval(const std::string& expression, bool* ok = nullptr);
  // Polls a JavaScript condition until it is true.
  bool WaitFor(const std::string& condition, int timeoutMs = kBrowserWaitMs);
  bool WaitForSelector(const std::string& selector, int timeoutMs = kBrowserWaitMs);
  bool WaitForGone(const std::string& selector, int timeoutMs = kBrowserWaitMs);
  bool WaitForText(const std::string& selector, const std::string& text, int timeoutMs = kBrowserWaitMs);
  // A left click with the mouse at the centre of the element.
  bool Click(const std::string& selector);
  // Focuses the element, selects what it holds and types the text.
  bool Type(const std::string& selector, const std::string& text);
  // Presses and releases a key where the page's focus is: "Tab", "Enter",
  // "Escape", " " (space), a letter...; shift held with it when asked.
  bool Key(const std::string& key, bool shift = false);
  // Chooses option index of a <select> as a user would (change event).
  bool Select(const std::string& selector, int index);
  std::string Text(const std::string& selector);
  // A PNG picture of the page.
  bool Screenshot(const std::string& pngPath);
  // The last protocol error, for messages.
  const std::string& LastError() const { return error_; }

 private:
  nlohmann::json Call(const std::string& method, const nlohmann::json& params, bool session = true, int timeoutMs = kBrowserWaitMs);
  bool ReadMessage(nlohmann::json* out, int timeoutMs);
  void Stop();

  pid_t pid_ = -1;
  int toBrowser_ = -1, fromBrowser_ = -1;
  std::string profile_;
  std::string session_;
  std::string buffer_;
  std::string error_;
  int nextId_ = 1;
};
