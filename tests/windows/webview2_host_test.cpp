// The web-view host's own handlers under wine, against test doubles of the runtime's objects:
// the host is given a fake environment exactly where the program gives it the real one.
#include <windows.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_profile.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/test_doubles.hpp"
#include "close_gate.hpp"
#include "origin_handler.hpp"
#include "second_launch.hpp"
#include "test_assets.hpp"
#include "webview2_fakes.hpp"
#include "webview2_host_win.hpp"
#include "win_text.hpp"
#include "window_control_win.hpp"

using namespace quorvel;
using namespace quorvel::platform;
using namespace quorvel::test;
using nlohmann::json;

namespace {

const std::string kHtml = "<!doctype html><html lang=\"zh-CN\"><title>翎骁加速器</title><div id=\"root\"></div>";
const std::string kJs = "console.log('翎骁')";
// The first 8 bytes are given with their length, then 300 more follow, 308 in all. The leading
// byte is not valid UTF-8 on its own, so any text conversion on the way to the view would change
// the body and show up in a comparison.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(300, '\x01');

// The document comes first because MissingFileIs404WhenNothingFallsBack takes it away by erasing
// the first entry. No entry exists for /assets/missing.css, which the tests use as the absent
// file.
struct Assets : TestAssets {
  Assets() : TestAssets({{"/index.html", kHtml}, {"/assets/index-A1.js", kJs}, {"/assets/logo-C3.png", kPng}}) {}
};

// Records what reaches the system, and on which thread.
struct Calls {
  // Guards both lists: entries arrive from the bridge's worker thread while the test reads on the
  // window thread.
  std::mutex mutex;
  std::vector<std::string> log;
  std::vector<DWORD> threads;
  // Both lists grow under one lock, so threads[i] is the thread that made log[i].
  void add(std::string entry) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(entry));
    threads.push_back(GetCurrentThreadId());
  }
  // Returns a copy, so the comparison happens after the lock is released. The mutex is not
  // recursive: a caller must not hold it already.
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return log;
  }
};

// Carries no trailing slash, so each test appends a path beginning with one.
const std::wstring kApp = to_wide(std::string(kAppOrigin));

// Runs the window thread's loop until `done` holds or a generous bound passes (not a timing check).
template <typename Pred>
bool pump_until(Pred done) {
  // At 5 ms or more a round, 2000 rounds give at least ten seconds before giving up. Dispatching
  // is essential, because replies and window messages reach the host through this thread's queue.
  // The predicate is evaluated several times a round and must have no side effects.
  for (int i = 0; i < 2000 && !done(); ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // Asked again after dispatching, so a condition just met does not cost another sleep.
    if (!done()) Sleep(5);
  }
  return done();
}

// Lets whatever is under way arrive (not a timing check: the test then looks at what did).
void pump_for(DWORD ms) {
  // GetTickCount wraps after about 49.7 days, so the loop looks at the sign of the difference.
  // With end at 0x10 and the clock at 0xFFFFFFF0 the difference is 32 ms and the loop goes on,
  // where a plain comparison would stop at once.
  const DWORD end = GetTickCount() + ms;
  while (static_cast<LONG>(end - GetTickCount()) > 0) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(5);
  }
}

class Host : public testing::Test {
 protected:
  void SetUp() override {
    // Created without WS_VISIBLE; tests that depend on visibility or focus show it themselves. The
    // host's window handling is tested by sending messages to this plain window.
    window = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 390, 690, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    // The context holds pointers into the fixture, so a test may replace the contents of table
    // before start() and the host will see the new ones.
    context = AppContext{&app_profile(), nullptr, &assets.hashes};
    context.assets = &table;
  }
  void TearDown() override {
    // The host goes first, while its window and the objects it was given pointers to still exist.
    // Tests whose window has already ended set the handle to null, and DestroyWindow then simply
    // fails.
    host.reset();
    DestroyWindow(window);
  }

  // Called once the common settings are filled in and before the host is built, so a derived
  // fixture can override any of them.
  virtual void configure(WebViewHostConfig&) {}
  void start() {
    WebViewHostConfig config{window, &context, &dispatcher, L"C:\\data\\id"};
    // The host reads a clock that only moves when a test changes now, so limits of seconds or
    // minutes are crossed without waiting.
    config.now = [this] { return now; };
    configure(config);
    host = std::make_unique<WebViewHost>(config, [this](HostFailure kind, const std::string& cause) {
      failures.push_back(cause);
      failure_kinds.push_back(kind);
    });
    // The environment is delivered inside the call, and the fake controller likewise, so the whole
    // set-up is finished when start returns and can be checked on the next lines.
    host->start([this](const std::wstring& folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
      folders.push_back(folder);
      return done->Invoke(S_OK, environment.get());
    });
    ASSERT_TRUE(failures.empty()) << failures.front();
    // Later helpers call these handlers without a null check, so a missing registration is
    // reported here instead of crashing there.
    ASSERT_TRUE(view()->on_request && view()->on_message && view()->on_navigation && view()->on_new_window);
  }
  // Looked up afresh at each call, because after a browser process failure the environment holds
  // another controller and view. Do not keep the pointer across such a failure.
  FakeView* view() { return environment->controller->view.get(); }

  Com<FakeResourceArgs> request(const std::wstring& url) {
    Com<FakeResourceArgs> args(new FakeResourceArgs(url));
    EXPECT_EQ(view()->on_request->Invoke(view(), args.get()), S_OK);
    return args;
  }
  // Runs the handler on the window thread, as the runtime would. A reply is not there when this
  // returns: it comes through the message queue, so the test has to pump.
  void post(const std::wstring& source, const std::wstring& text) {
    Com<FakeMessageArgs> args(new FakeMessageArgs(source, text));
    view()->on_message->Invoke(view(), args.get());
  }
  // TRUE means the host cancelled it. An allowed main-frame navigation also tells the host that
  // the document changes, which the reload tests rely on.
  BOOL navigate(const std::wstring& url, bool frame = false) {
    Com<FakeNavigationArgs> args(new FakeNavigationArgs(url));
    (frame ? view()->on_frame_navigation : view()->on_navigation)->Invoke(view(), args.get());
    return args->cancelled;
  }
  // Replies posted to the page, by id.
  std::map<std::uint64_t, json> replies() {
    std::map<std::uint64_t, json> out;
    for (const auto& text : view()->posted) {
      json reply = json::parse(to_utf8(text));
      // A later reply with the same id replaces an earlier one, so the size counts distinct ids
      // and not messages. Tests where two documents use the same id read posted directly.
      out[reply["id"].get<std::uint64_t>()] = reply;
    }
    return out;
  }

  // Declaration order matters from here on: table is built from assets, the store and opener write
  // to calls, and the dispatcher takes the store, opener and gate. Destruction runs the other way,
  // so users go before what they use.
  Assets assets;
  AssetTable table{assets.entries};
  AppContext context;
  Calls calls;
  bridge::doubles::MemoryStore store{[this](std::string call) { calls.add(std::move(call)); }};
  bridge::doubles::RecordingOpener opener{[this](std::string call) { calls.add(std::move(call)); }};
  quorvel::CloseGate close_gate;
  bridge::Dispatcher dispatcher{app_profile().capability, store, opener, close_gate};
  Com<FakeEnvironment> environment{new FakeEnvironment};
  std::vector<std::string> failures;
  std::vector<HostFailure> failure_kinds;
  std::vector<std::wstring> folders;
  // Starts at the clock's epoch; only differences between values are meaningful.
  std::chrono::steady_clock::time_point now{};
  HWND window = nullptr;
  std::unique_ptr<WebViewHost> host;
};

// Keeps order and duplicates, since the result is compared with the expected list as a whole. Each
// line is cut at its first ": ", so "Content-Type: text/plain" splits at position 12 with the
// value starting at 14. Lines without that separator are dropped.
std::vector<std::pair<std::string, std::string>> parse_headers(const std::wstring& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string s = to_utf8(text);
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t end = s.find("\r\n", at);
    // The last header may come without a line break. Then end is the text's length, and stepping
    // two past it ends the loop.
    if (end == std::string::npos) end = s.size();
    std::string line = s.substr(at, end - at);
    std::size_t colon = line.find(": ");
    if (colon != std::string::npos) out.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    at = end + 2;
  }
  return out;
}

TEST_F(Host, SetsUpTheViewOnTheAppOrigin) {
  start();
  EXPECT_EQ(folders, std::vector<std::wstring>{L"C:\\data\\id"});
  EXPECT_EQ(environment->parent, window);
  EXPECT_EQ(view()->filters, std::vector<std::wstring>{kApp + L"/*"});
  EXPECT_EQ(view()->navigations, std::vector<std::wstring>{kApp + L"/"});
  // Injected scripts also run in frames and in foreign documents, so each must open with the
  // origin check; finding it at position 0 proves nothing runs before it.
  ASSERT_EQ(view()->scripts.size(), 2u);
  EXPECT_NE(view()->scripts[0].find(L"__QUORVEL_BRIDGE__"), std::wstring::npos);
  for (const auto& script : view()->scripts)
    EXPECT_EQ(script.find(L"if (location.origin === '" + kApp + L"') {"), 0u) << "only app documents get it";
  EXPECT_FALSE(view()->settings->zoom_control);
  EXPECT_TRUE(view()->settings->web_messages);
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_TRUE(EqualRect(&environment->controller->bounds, &client));
  EXPECT_TRUE(environment->controller->visible);
  host->close();
  EXPECT_TRUE(environment->controller->closed);
}

TEST_F(Host, AppOriginAnsweredLikeTheLinuxHandlerAndNothingFallsThrough) {
  start();
  // Covers the root, a query with a fragment, binary content, an absent file and a path with an
  // escaped letter (%61 is "a").
  for (std::wstring path : {L"/", L"/index.html", L"/assets/index-A1.js?v=1#x", L"/assets/logo-C3.png",
                            L"/assets/missing.css", L"/%61ssets/index-A1.js"}) {
    SCOPED_TRACE(to_utf8(path));
    auto args = request(kApp + path);
    FakeResponse* got = args->answer();
    ASSERT_NE(got, nullptr);
    // The expected answer is computed from the same table and hashes, so the test pins the Windows
    // host to the shared function instead of to literal headers.
    OriginResponse want = answer_request(to_utf8(kApp + path), table, assets.hashes, app_profile());
    EXPECT_EQ(got->status, want.status);
    EXPECT_EQ(got->reason, L"OK");
    EXPECT_EQ(got->body, want.body);
    EXPECT_EQ(parse_headers(got->headers), want.headers);
    // Decided by the body and not by the path, so an absent file that is answered with the
    // document must carry the policy as well.
    const bool html = want.body == kHtml;
    EXPECT_EQ(want.header("Content-Security-Policy") != nullptr, html);
  }
  EXPECT_EQ(request(kApp + L"/assets/logo-C3.png")->answer()->body, kPng);

  // The filter's pattern also matches hosts that are not ours; those are answered, not let through.
  for (std::wstring url : {L"http://quorvel.localhost.evil.test/", L"http://quorvel.localhost:8080/x", L""}) {
    // Neither a longer host name that begins with ours, nor another port, nor an empty address may
    // go unanswered: without a response the view would fetch it from the network.
    auto args = request(url);
    ASSERT_NE(args->answer(), nullptr) << to_utf8(url);
    EXPECT_EQ(args->answer()->status, 404);
    EXPECT_EQ(args->answer()->reason, L"Not Found");
    EXPECT_TRUE(args->answer()->body.empty());
  }
}

TEST_F(Host, MissingFileIs404WhenNothingFallsBack) {
  assets.entries.erase(assets.entries.begin());  // no document to fall back to
  // Assigned in place because the context already points at this object. It has to happen before
  // start(), with the erased entries, or the old document would still be found.
  table = AssetTable{assets.entries};
  start();
  auto args = request(kApp + L"/assets/missing.css");
  ASSERT_NE(args->answer(), nullptr);
  EXPECT_EQ(args->answer()->status, 404);
  EXPECT_EQ(args->answer()->reason, L"Not Found");
  EXPECT_EQ(parse_headers(args->answer()->headers),
            (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "text/plain"}}));
}

TEST_F(Host, ViewNeverLeavesTheAppOrigin) {
  start();
  // Main-frame and frame navigations have separate handlers, and both must apply the same rule.
  for (bool frame : {false, true}) {
    EXPECT_FALSE(navigate(kApp + L"/index.html", frame));
    EXPECT_TRUE(navigate(L"https://example.com/", frame));
    // The host name here starts with the app's own, so a check that only compared the beginning of
    // the address would let it through.
    EXPECT_TRUE(navigate(L"http://quorvel.localhost.evil.test/", frame));
    EXPECT_TRUE(navigate(L"about:blank", frame));
    EXPECT_TRUE(navigate(L"file:///C:/windows/win.ini", frame));
  }
}

TEST_F(Host, NewWindowsAreNeverOpenedAndBlankLinksReachTheOpener) {
  start();
  for (std::wstring url : {L"https://example.com/help?a=1", L"file:///C:/x", L"javascript:alert(1)"}) {
    Com<FakeNewWindowArgs> args(new FakeNewWindowArgs(url));
    view()->on_new_window->Invoke(view(), args.get());
    // Marked as handled even when the address is refused; otherwise the runtime would open a
    // window of its own.
    EXPECT_TRUE(args->handled) << to_utf8(url);
  }
  // A marker call through the same queue: once it ran, everything before it has too.
  post(kApp + L"/", L"d1:1:{\"cmd\":\"secret_get\",\"args\":{\"key\":\"marker\"}}");
  ASSERT_TRUE(pump_until([&] { return replies().count(1) == 1; }));
  // Three links were tried and one opener call is logged ahead of the marker, so the file and
  // script addresses were refused and not merely late.
  EXPECT_EQ(calls.snapshot(), (std::vector<std::string>{"open https://example.com/help?a=1", "get marker"}));
}

TEST_F(Host, BridgeCommandsRunOffTheWindowThreadInOrderAndAnswerTheAskingDocument) {
  start();
  const std::wstring page = kApp + L"/";
  post(page, L"d1:1:{\"cmd\":\"plugin:opener|open_url\",\"args\":{\"url\":\"https://example.com/a\"}}");
  post(page, L"d1:2:{\"cmd\":\"secret_set\",\"args\":{\"key\":\"k\",\"value\":\"翎骁\"}}");
  post(page, L"d1:3:{\"cmd\":\"secret_get\",\"args\":{\"key\":\"k\"}}");
  post(page, L"d1:4:{\"cmd\":\"secret_delete\",\"args\":{\"key\":\"k\"}}");
  post(page, L"d1:5:{\"cmd\":\"plugin:opener|open_url\",\"args\":{\"url\":\"file:///C:/x\"}}");
  post(page, L"d1:6:{not json");
  // The body is one byte over the limit and is not JSON either. The expected error is the one
  // about size, so the length has to be checked before parsing.
  post(page, L"d1:7:" + std::wstring(bridge::kMaxMessageBytes + 1, L'x'));
  post(page, L"d1:8:{\"cmd\":\"nope\"}");
  // Waiting for the count works because the eight ids differ.
  ASSERT_TRUE(pump_until([&] { return replies().size() == 8; })) << replies().size();

  auto r = replies();
  EXPECT_EQ(r[1], json::parse(R"({"doc":"d1","id":1,"ok":true,"result":null})"));
  EXPECT_EQ(r[2], json::parse(R"({"doc":"d1","id":2,"ok":true,"result":null})"));
  EXPECT_EQ(r[3], json::parse(R"({"doc":"d1","id":3,"ok":true,"result":"翎骁"})"));
  EXPECT_EQ(r[4], json::parse(R"({"doc":"d1","id":4,"ok":true,"result":null})"));
  EXPECT_EQ(r[5], json::parse(R"({"doc":"d1","id":5,"ok":false,"error":"Not allowed to open url file:///C:/x"})"));
  EXPECT_EQ(r[6], json::parse(R"({"doc":"d1","id":6,"ok":false,"error":"Bridge message is not valid JSON"})"));
  EXPECT_EQ(r[7], json::parse(R"({"doc":"d1","id":7,"ok":false,"error":"Bridge message too large"})"));
  EXPECT_EQ(r[8], json::parse(R"({"doc":"d1","id":8,"ok":false,"error":"Command nope not found"})"));

  // Calls 5 to 8 are answered with errors and leave no entry, so they were turned down before
  // reaching the opener or the store. This must come before the lock below, since snapshot takes
  // the same mutex.
  EXPECT_EQ(calls.snapshot(), (std::vector<std::string>{"open https://example.com/a", "set k", "get k", "delete k"}));
  std::lock_guard lock(calls.mutex);
  // The test runs on the window thread, so an equal id would mean a store or opener call that
  // could block the interface.
  for (DWORD thread : calls.threads) EXPECT_NE(thread, GetCurrentThreadId());
}

TEST_F(Host, OtherSourcesAreRefusedAndReloadsDropOldReplies) {
  start();
  // Both messages are well formed and differ from an accepted one only in their source.
  post(L"https://example.com/", L"d1:1:{\"cmd\":\"secret_get\",\"args\":{\"key\":\"k\"}}");
  post(L"http://quorvel.localhost.evil.test/", L"d1:2:{\"cmd\":\"secret_get\",\"args\":{\"key\":\"k\"}}");
  post(kApp + L"/", L"d1:3:{\"cmd\":\"secret_get\",\"args\":{\"key\":\"k\"}}");
  // The page reloads before the reply is delivered: the new document never sees it.
  EXPECT_FALSE(navigate(kApp + L"/"));
  post(kApp + L"/", L"d1:4:{\"cmd\":\"secret_get\",\"args\":{\"key\":\"k\"}}");
  // Nothing was pumped between the posts, so the reply to call 3 could not have been delivered
  // before the navigation. Once call 4 is answered, the earlier calls have been dealt with.
  ASSERT_TRUE(pump_until([&] { return replies().count(4) == 1; }));
  EXPECT_EQ(replies().size(), 1u);
  // Two entries for two accepted calls: the reload drops the reply to call 3 but not its effect,
  // and calls 1 and 2 never reached the store.
  EXPECT_EQ(calls.snapshot(), (std::vector<std::string>{"get k", "get k"}));
}

TEST_F(Host, FailuresToCreateTheViewCarryTheSystemText) {
  struct Case {
    // Creation can fail in the call itself or later through the completion handler; each path gets
    // the same error once.
    HRESULT sync, async;
  };
  for (Case c :
       {Case{HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), S_OK}, Case{S_OK, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}}) {
    failures.clear();
    WebViewHost failing(WebViewHostConfig{window, &context, &dispatcher, L"C:\\x"},
                        [this](HostFailure kind, const std::string& cause) {
                          EXPECT_EQ(kind, HostFailure::start);
                          failures.push_back(cause);
                        });
    failing.start([c](const std::wstring&, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
      if (FAILED(c.sync)) return c.sync;
      return done->Invoke(c.async, nullptr);
    });
    // Comparing the whole list also proves that each path reports exactly once.
    EXPECT_EQ(failures, std::vector<std::string>{system_message(ERROR_FILE_NOT_FOUND)});
  }
}

TEST_F(Host, TheKeyboardGoesToThePage) {
  // The view's own child window, where MoveFocus puts the keyboard.
  HWND view_child = CreateWindowExW(0, L"STATIC", L"view", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
  // Set before start(), because the host already moves the focus while it creates the view.
  environment->controller->focus_target = view_child;
  ShowWindow(window, SW_SHOW);
  start();
  FakeController& c = *environment->controller.get();
  EXPECT_EQ(c.focus_moves, 1) << "once the view exists";

  struct Step {
    const char* what;
    UINT msg;
    WPARAM wparam;
    int moves;
  };
  // Counts are lower bounds, because the default handling of an activation also gives the frame
  // the focus, which can cause a second move. Only deactivation must leave the count exactly as it
  // was.
  for (Step step : {Step{"activated (Alt+Tab, taskbar)", WM_ACTIVATE, WA_ACTIVE, 1},
                    Step{"activated by a click", WM_ACTIVATE, WA_CLICKACTIVE, 1},
                    Step{"deactivated", WM_ACTIVATE, WA_INACTIVE, 0}, Step{"frame focused", WM_SETFOCUS, 0, 1}}) {
    const int before = c.focus_moves;
    SendMessageW(window, step.msg, step.wparam, 0);
    if (step.moves == 0)
      EXPECT_EQ(c.focus_moves, before) << step.what;
    else
      EXPECT_GE(c.focus_moves - before, step.moves) << step.what;
  }

  // Minimised and restored.
  ShowWindow(window, SW_MINIMIZE);
  // Drops the focus first, so finding it on the child afterwards can only be the work of the
  // restore.
  SetFocus(nullptr);
  int before = c.focus_moves;
  ShowWindow(window, SW_RESTORE);
  EXPECT_GE(c.focus_moves - before, 1) << "restored";
  EXPECT_EQ(GetFocus(), view_child) << "restored";
  SetFocus(window);  // the frame took the keyboard, as the old second launch did

  // A second launch raises the window the way the program does: the page ends up with the keyboard.
  ASSERT_EQ(GetFocus(), view_child);
  // Taken again just before the action, so moves caused by the earlier steps are not credited to
  // the second launch.
  before = c.focus_moves;
  HWND main = window;
  Win32WindowControl control{&main};
  second_launch_handler(control, LaunchRecord{});
  EXPECT_GE(c.focus_moves - before, 1) << "second launch";
  EXPECT_EQ(GetFocus(), view_child);
}

TEST_F(Host, MovesOfTheWindowAreToldToTheView) {
  start();
  FakeController& c = *environment->controller.get();
  // SetWindowPos sends WM_MOVE before it returns, so no pumping is needed.
  SetWindowPos(window, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_GE(c.position_notices, 1) << "WM_MOVE";
  const int before = c.position_notices;
  RECT r{0, 0, 10, 10};
  // Sent by itself, WM_MOVING does not move the window, so no WM_MOVE follows and the count can be
  // exact.
  SendMessageW(window, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(c.position_notices - before, 1) << "WM_MOVING";
}

TEST_F(Host, ReleaseBuildsTurnOffWhatTheBrowserAdds) {
  start();
  const FakeSettings& got = *view()->settings.get();
  EXPECT_FALSE(got.dev_tools);
  EXPECT_FALSE(got.status_bar);
  EXPECT_FALSE(got.accelerator_keys);
  EXPECT_FALSE(got.password_autosave);
  EXPECT_FALSE(got.general_autofill);
  EXPECT_FALSE(got.pinch_zoom);
  EXPECT_FALSE(got.swipe_navigation);
  EXPECT_FALSE(got.zoom_control);
  // The menus must stay on for the runtime to raise ContextMenuRequested, where the host does its
  // filtering.
  EXPECT_TRUE(got.default_context_menus) << "filtered item by item instead";
  ASSERT_TRUE(view()->on_context_menu && view()->on_download);

  // Every download is cancelled, without the browser's dialog.
  Com<FakeDownloadArgs> download(new FakeDownloadArgs);
  view()->on_download->Invoke(view(), download.get());
  // Cancelling stops the transfer and handled suppresses the browser's own interface; either alone
  // would leave the other in place.
  EXPECT_TRUE(download->cancelled);
  EXPECT_TRUE(download->handled);
}

struct DebugHost : Host {
  void configure(WebViewHostConfig& config) override { config.dev_tools = true; }
};

TEST_F(DebugHost, MayKeepDevTools) {
  start();
  EXPECT_TRUE(view()->settings->dev_tools);
  // With the accelerator keys off, F12 would not open the tools even though they are enabled.
  EXPECT_TRUE(view()->settings->accelerator_keys) << "F12";
}

TEST_F(Host, TheContextMenuKeepsWhatLinuxKeeps) {
  start();
  struct Case {
    const char* where;
    std::vector<std::wstring> offered;
    BOOL editable, selection;
    std::vector<std::wstring> kept;
  };
  const std::vector<std::wstring> page = {L"back", L"forward", L"reload", L"saveAs", L"print", L"inspectElement"};
  const std::vector<std::wstring> field = {
      L"emoji",     L"undo",       L"redo",          L"cut", L"copy", L"paste", L"pasteAndMatchStyle",
      L"selectAll", L"spellCheck", L"inspectElement"};
  const std::vector<std::wstring> selected = {L"copy", L"copyLinkToHighlight", L"print", L"search", L"inspectElement"};
  const std::vector<std::wstring> link = {L"openLinkInNewWindow", L"saveLinkAs", L"copyLinkLocation", L"copy"};
  // The page case drops six neighbouring items. A loop that advanced after each removal would skip
  // every second one and leave three. In the link case even copy goes, as there is neither a
  // selection nor an editable field.
  for (const Case& c : {Case{"page", page, FALSE, FALSE, {}},
                        Case{"editable field", field, TRUE, FALSE, {L"cut", L"copy", L"paste", L"selectAll"}},
                        Case{"editable field, selection", field, TRUE, TRUE, {L"cut", L"copy", L"paste", L"selectAll"}},
                        Case{"selection", selected, FALSE, TRUE, {L"copy"}}, Case{"link", link, FALSE, FALSE, {}},
                        Case{"unnamed item", {L""}, FALSE, TRUE, {}}}) {
    Com<FakeMenuArgs> args(new FakeMenuArgs(c.offered, c.editable, c.selection));
    view()->on_context_menu->Invoke(view(), args.get());
    EXPECT_EQ(args->items->names(), c.kept) << c.where;
    EXPECT_EQ(args->handled, c.kept.empty() ? TRUE : FALSE) << c.where << ": an empty menu is not shown";
  }
}

TEST_F(Host, CrashedProcessesAreRecoveredAndTheSessionSurvives) {
  start();
  const std::wstring page = kApp + L"/";
  post(page, L"d1:1:{\"cmd\":\"secret_set\",\"args\":{\"key\":\"accel.desktop.refreshToken\",\"value\":\"r1\"}}");
  ASSERT_TRUE(pump_until([&] { return replies().count(1) == 1; }));
  // Uses view() at each call, so a failure after the restart goes to the new view's handler.
  auto fail = [&](COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    Com<FakeProcessFailedArgs> args(new FakeProcessFailedArgs(kind));
    view()->on_process_failed->Invoke(view(), args.get());
  };

  // A renderer that exits or hangs is reloaded; what the runtime restarts itself is left to it.
  fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_EQ(view()->reloads, 1);
  fail(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
  fail(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED);
  EXPECT_EQ(view()->reloads, 1);
  // Moves the first failure out of the one-minute window. The two failures that follow then count
  // as two and not three, which keeps the host from giving up.
  now += std::chrono::seconds(61);  // the first one no longer counts
  fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  EXPECT_EQ(view()->reloads, 2);

  // The browser process exits: a new environment and view, on the app origin again.
  Com<FakeController> first = environment->controller;
  fail(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  EXPECT_TRUE(first->closed);
  EXPECT_EQ(folders.size(), 2u);
  ASSERT_NE(environment->controller.get(), first.get());
  EXPECT_EQ(environment->controllers_made, 2);
  // The new view began with empty lists, so a single entry shows that set-up ran again in full,
  // once.
  EXPECT_EQ(view()->navigations, std::vector<std::wstring>{kApp + L"/"});
  EXPECT_EQ(view()->scripts.size(), 2u);
  EXPECT_TRUE(view()->on_message && view()->on_process_failed);
  EXPECT_TRUE(failures.empty());

  // The new page reads the remembered session: nothing removed it.
  post(page, L"d2:1:{\"cmd\":\"secret_get\",\"args\":{\"key\":\"accel.desktop.refreshToken\"}}");
  // Reads the new view's messages, so the earlier reply with id 1 cannot satisfy this.
  ASSERT_TRUE(pump_until([&] { return replies().count(1) == 1; }));
  EXPECT_EQ(replies()[1]["result"], "r1");
  // A deletion would be logged too, so the exact list shows that recovery left the stored session
  // alone.
  EXPECT_EQ(calls.snapshot(),
            (std::vector<std::string>{"set accel.desktop.refreshToken", "get accel.desktop.refreshToken"}));
}

TEST_F(Host, ThreeFailuresWithinAMinuteGiveUp) {
  start();
  auto fail = [&](COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    Com<FakeProcessFailedArgs> args(new FakeProcessFailedArgs(kind));
    view()->on_process_failed->Invoke(view(), args.get());
  };
  fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  now += std::chrono::seconds(20);
  fail(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  EXPECT_TRUE(failures.empty());
  // The failures fall at 0, 20 and 59 seconds, so all three lie within one minute, and two
  // different kinds count together.
  now += std::chrono::seconds(39);
  fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  EXPECT_EQ(failures, std::vector<std::string>{"The page stopped responding."});
  EXPECT_EQ(failure_kinds, std::vector<HostFailure>{HostFailure::crashed});
  // The view asked here is the one made after the browser process exit. The first failure's reload
  // was counted on the old view, so zero means the third failure led to no reload.
  EXPECT_EQ(view()->reloads, 0) << "given up: nothing more is tried";
}

TEST_F(Host, TheReplyWindowTakesNothingFromAMessage) {
  start();
  // A message-only window is left out of an ordinary search and is found only under HWND_MESSAGE.
  HWND replies_window = FindWindowExW(HWND_MESSAGE, nullptr, L"quorvel-bridge-replies", nullptr);
  ASSERT_NE(replies_window, nullptr);
  // Any process of the user can post this; the address is not a reply of ours and must stay untouched.
  static char not_ours[64] = "not a reply";
  PostMessageW(replies_window, WM_APP + 40, 0, reinterpret_cast<LPARAM>(not_ours));
  // Reading this address would crash the test process, so getting past it shows that the host does
  // not follow the parameter.
  PostMessageW(replies_window, WM_APP + 40, 1, 0x10);
  post(kApp + L"/", L"d1:1:{\"cmd\":\"secret_get\",\"args\":{\"key\":\"k\"}}");
  ASSERT_TRUE(pump_until([&] { return replies().count(1) == 1; }));
  // Only the genuine call produced a message, so neither posted one was taken for a reply.
  EXPECT_EQ(replies().size(), 1u);
  EXPECT_STREQ(not_ours, "not a reply");
}

TEST_F(Host, RepliesNameTheDocumentThatAsked) {
  start();
  const std::wstring page = kApp + L"/";
  // A reload has started; the old document ("old") still sends a call before the new one ("new") runs.
  EXPECT_FALSE(navigate(page));
  // Both documents use id 1, so only the tag in front tells their replies apart.
  post(page, L"old:1:{\"cmd\":\"secret_get\",\"args\":{\"key\":\"a\"}}");
  post(page, L"new:1:{\"cmd\":\"secret_get\",\"args\":{\"key\":\"b\"}}");
  // Framings without a usable document tag or id are not answered.
  post(page, L"1:{\"cmd\":\"secret_get\",\"args\":{\"key\":\"c\"}}");
  // The four rejected framings lack the tag, use a hyphen in it, leave the id empty, and end
  // without a body after the id.
  post(page, L"bad-tag:2:{\"cmd\":\"secret_get\",\"args\":{\"key\":\"c\"}}");
  post(page, L"x::{\"cmd\":\"secret_get\",\"args\":{\"key\":\"c\"}}");
  post(page, L"d1:3");
  ASSERT_TRUE(pump_until([&] { return view()->posted.size() >= 2; }));
  // The wait above is satisfied by two replies; this gives an unwanted third the time to appear
  // before the exact count.
  pump_for(300);  // let anything else arrive
  ASSERT_EQ(view()->posted.size(), 2u);
  std::map<std::string, json> by_document;
  for (const auto& text : view()->posted) {
    json reply = json::parse(to_utf8(text));
    by_document[reply["doc"].get<std::string>()] = reply;
  }
  EXPECT_EQ(by_document["old"]["id"], 1);
  EXPECT_EQ(by_document["new"]["id"], 1);
  EXPECT_EQ(calls.snapshot(), (std::vector<std::string>{"get a", "get b"}));
}

// A store whose writes wait until the test lets them finish.
class SlowStore final : public bridge::SecretStore {
 public:
  Result<std::optional<std::string>> get(const std::string&) override { return std::nullopt; }
  // Runs on the worker thread. Waiting gives up the lock, so the test can call release()
  // meanwhile; if it already did, the predicate holds and the write goes straight through.
  Result<void> set(const std::string& key, const std::string&) override {
    std::unique_lock lock(mutex);
    started = true;
    wake.notify_all();
    wake.wait(lock, [this] { return released; });
    written.push_back(key);
    // A second signal, for TearDown, which waits for written to fill and not for started.
    wake.notify_all();
    return {};
  }
  Result<void> remove(const std::string&) override { return {}; }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    wake.notify_all();
  }
  void wait_started() {
    std::unique_lock lock(mutex);
    wake.wait(lock, [this] { return started; });
  }
  std::mutex mutex;
  std::condition_variable wake;
  bool started = false, released = false;
  std::vector<std::string> written;
};

// The host with the program's close gate, as main_win wires it.
struct ClosingHost : Host {
  void configure(WebViewHostConfig& config) override {
    // Replaces the fixture's usual dispatcher, so writes go to the slow store and session_hold
    // reaches the same gate that the callbacks below ask.
    config.dispatcher = &slow_dispatcher;
    config.may_end = [this](std::chrono::steady_clock::time_point t) { return gate.may_end(t); };
    config.on_close_requested = [this](std::chrono::steady_clock::time_point t) {
      gate.close_requested(t);
      ++close_requests;
    };
    config.on_close_cancelled = [this] { gate.close_cancelled(); };
    config.on_document_changed = [this] { return gate.document_changed(); };
  }
  void TearDown() override {
    // Lets a blocked write finish before the host is torn down, so the host does not meet a worker
    // stuck in the store.
    slow.release();
    Host::TearDown();
    // A worker left running at the close still returns through the store and dispatcher here.
    std::unique_lock lock(slow.mutex);
    // Waits only if a write began, since otherwise written would stay empty and the wait would not
    // end.
    if (slow.started) slow.wake.wait(lock, [this] { return !slow.written.empty(); });
    lock.unlock();
    // The signal comes while the worker is still inside set(). The pause gives it time to return
    // through the dispatcher before these members are destroyed.
    Sleep(100);
  }
  void start_shown() {
    ShowWindow(window, SW_SHOW);
    start();
    // The fake Navigate raises no event, so the first document has to be announced by hand for
    // later reloads to count as changes.
    EXPECT_FALSE(navigate(kApp + L"/"));  // the first document
  }
  void store_slowly() {
    post(kApp + L"/",
         L"d1:1:{\"cmd\":\"secret_set\",\"args\":{\"key\":\"accel.desktop.refreshToken\",\"value\":\"r\"}}");
    // Returns once the worker is inside the write, so a close that follows is certain to meet it
    // in flight.
    slow.wait_started();
  }
  // session_hold from the document tagged `tag`, answered before this returns.
  void hold(const std::wstring& tag, bool held) {
    // Compares with the count before the call, as earlier replies are still in the list.
    const std::size_t before = view()->posted.size();
    post(kApp + L"/", tag + L":" + std::to_wstring(++next_id) + L":{\"cmd\":\"session_hold\",\"args\":{\"held\":" +
                          (held ? L"true" : L"false") + L"}}");
    ASSERT_TRUE(pump_until([&] { return view()->posted.size() > before; }));
    EXPECT_NE(view()->posted.back().find(L"\"ok\":true"), std::wstring::npos) << to_utf8(view()->posted.back());
  }
  // Sent and not posted, so the host has handled the close request when this returns.
  void close_window() { SendMessageW(window, WM_CLOSE, 0, 0); }
  bool ended() { return !IsWindow(window); }

  SlowStore slow;
  quorvel::CloseGate gate;
  bridge::Dispatcher slow_dispatcher{app_profile().capability, slow, opener, gate};
  int close_requests = 0;
  // Begins well above the fixed id 1 used by store_slowly, so hold's first message carries 101 and
  // the ids do not clash.
  int next_id = 100;
};

TEST_F(ClosingHost, CloseHidesAtOnceAndWaitsForAWriteInFlight) {
  start_shown();
  store_slowly();
  close_window();
  EXPECT_FALSE(IsWindowVisible(window)) << "hidden at once";
  EXPECT_TRUE(host->closing());
  EXPECT_EQ(close_requests, 1);
  // The clock passes the limit for ordinary calls but not the longer one for writes, so only the
  // write can be what keeps the window.
  now += kCloseDrain;  // past the wait for ordinary calls: the write still holds the close
  pump_for(300);
  ASSERT_FALSE(ended()) << "still waiting for the write";
  slow.release();
  EXPECT_TRUE(pump_until([&] { return ended(); })) << "ends once the write is done";
  EXPECT_EQ(slow.written, std::vector<std::string>{"accel.desktop.refreshToken"});
  // True means the worker has ended; compare TheWaitForTheWorkerIsBounded, where it is still
  // running.
  EXPECT_TRUE(host->close());
  // The handle is dead and the system may give its value to another window, so TearDown must not
  // destroy it.
  window = nullptr;
}

TEST_F(ClosingHost, ThePageHoldsTheCloseAndASecondLaunchCancelsIt) {
  start_shown();
  hold(L"d1", true);
  close_window();
  now += std::chrono::seconds(5);
  pump_for(300);
  ASSERT_FALSE(ended()) << "held by the page";

  // A second launch reaches the closing instance, as main_win handles it: the close is off and
  // the window is back.
  host->cancel_close();
  HWND main = window;
  Win32WindowControl control{&main};
  second_launch_handler(control, LaunchRecord{});
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_FALSE(host->closing());
  EXPECT_FALSE(gate.closing());
  // Dropping the hold would let a pending close finish, so the window surviving the next wait
  // shows that the close was really cancelled.
  hold(L"d1", false);
  pump_for(300);
  EXPECT_FALSE(ended()) << "a cancelled close does not come back by itself";

  // A later close starts afresh and waits for a new hold, up to its bound.
  hold(L"d1", true);
  close_window();
  EXPECT_EQ(close_requests, 2);
  // The hold is tested on both sides of its limit: one second short the window must remain, and
  // exactly at the limit it must go.
  now += quorvel::CloseGate::kHoldBound - std::chrono::seconds(1);
  pump_for(300);
  EXPECT_FALSE(ended());
  now += std::chrono::seconds(1);
  EXPECT_TRUE(pump_until([&] { return ended(); })) << "the hold is bounded";
  window = nullptr;
}

TEST_F(ClosingHost, AHoldSentByTheOldDocumentWhileTheNextLoadsIsNotTheNewOnes) {
  start_shown();
  hold(L"d1", false);  // the first document has called before
  EXPECT_FALSE(navigate(kApp + L"/"));
  // The call itself succeeds, yet the hold belongs to a document that is being replaced, so it
  // must not delay the close.
  hold(L"d1", true);  // arrives while the reloaded document starts
  close_window();
  EXPECT_TRUE(pump_until([&] { return ended(); })) << "nothing of the new document holds the close";
  window = nullptr;
}

TEST_F(ClosingHost, TheWaitForTheWorkerIsBounded) {
  start_shown();
  store_slowly();
  close_window();
  // Nobody calls release(), so only the time limit can let the window end. TearDown releases the
  // worker later.
  now += quorvel::CloseGate::kWriteBound;  // the write never finishes in time
  EXPECT_TRUE(pump_until([&] { return ended(); }));
  window = nullptr;
  // The worker is left to itself; the program then ends without running destructors under it.
  EXPECT_FALSE(host->close());
}

TEST(UserDataFolder, UnderLocalAppDataNamedByTheIdentifier) {
  wchar_t base[MAX_PATH];
  // On success the result is the length without the terminator, so base and n together give
  // exactly the folder's path for the comparison.
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(user_data_folder("com.quorvelx.app"), std::wstring(base, n) + L"\\com.quorvelx.app");
}

}  // namespace
