// The web-view host's own handlers under wine, against test doubles of the runtime's objects:
// the host is given a fake environment exactly where the program gives it the real one.
#include <windows.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_profile.hpp"
#include "bridge/dispatcher.hpp"
#include "close_gate.hpp"
#include "origin_handler.hpp"
#include "test_assets.hpp"
#include "webview2_fakes.hpp"
#include "webview2_host_win.hpp"
#include "win_text.hpp"

using namespace quorvel;
using namespace quorvel::platform;
using namespace quorvel::test;
using nlohmann::json;

namespace {

const std::string kHtml = "<!doctype html><html lang=\"zh-CN\"><title>翎骁加速器</title><div id=\"root\"></div>";
const std::string kJs = "console.log('翎骁')";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(300, '\x01');

struct Assets : TestAssets {
  Assets() : TestAssets({{"/index.html", kHtml}, {"/assets/index-A1.js", kJs}, {"/assets/logo-C3.png", kPng}}) {}
};

// Records what reaches the system, and on which thread.
struct Calls {
  std::mutex mutex;
  std::vector<std::string> log;
  std::vector<DWORD> threads;
  void add(std::string entry) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(entry));
    threads.push_back(GetCurrentThreadId());
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return log;
  }
};

class MemoryStore final : public bridge::SecretStore {
 public:
  explicit MemoryStore(Calls& calls) : calls_(calls) {}
  bridge::SecretResult get(const std::string& key) override {
    calls_.add("get " + key);
    auto it = values_.find(key);
    return bridge::SecretResult::success(it == values_.end() ? std::nullopt : std::optional(it->second));
  }
  bridge::SecretResult set(const std::string& key, const std::string& value) override {
    calls_.add("set " + key);
    values_[key] = value;
    return bridge::SecretResult::success();
  }
  bridge::SecretResult remove(const std::string& key) override {
    calls_.add("delete " + key);
    values_.erase(key);
    return bridge::SecretResult::success();
  }

 private:
  Calls& calls_;
  std::map<std::string, std::string> values_;
};

class RecordingOpener final : public bridge::Opener {
 public:
  explicit RecordingOpener(Calls& calls) : calls_(calls) {}
  std::optional<std::string> open(const std::string& url) override {
    calls_.add("open " + url);
    return std::nullopt;
  }

 private:
  Calls& calls_;
};

const std::wstring kApp = to_wide(std::string(kAppOrigin));

// Runs the window thread's loop until `done` holds or a generous bound passes (not a timing check).
template <typename Pred>
bool pump_until(Pred done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (!done()) Sleep(5);
  }
  return done();
}

class Host : public testing::Test {
 protected:
  void SetUp() override {
    window = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 390, 690, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    context = AppContext{&app_profile(), nullptr, &assets.hashes};
    context.assets = &table;
  }
  void TearDown() override {
    host.reset();
    DestroyWindow(window);
  }

  void start() {
    host = std::make_unique<WebViewHost>(WebViewHostConfig{window, &context, &dispatcher, L"C:\\data\\id"},
                                         [this](const std::string& cause) { failures.push_back(cause); });
    host->start([this](const std::wstring& folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
      folders.push_back(folder);
      return done->Invoke(S_OK, environment.get());
    });
    ASSERT_TRUE(failures.empty()) << failures.front();
    ASSERT_TRUE(view()->on_request && view()->on_message && view()->on_navigation && view()->on_new_window);
  }
  FakeView* view() { return environment->controller->view.get(); }

  Com<FakeResourceArgs> request(const std::wstring& url) {
    Com<FakeResourceArgs> args(new FakeResourceArgs(url));
    EXPECT_EQ(view()->on_request->Invoke(view(), args.get()), S_OK);
    return args;
  }
  void post(const std::wstring& source, const std::wstring& text) {
    Com<FakeMessageArgs> args(new FakeMessageArgs(source, text));
    view()->on_message->Invoke(view(), args.get());
  }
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
      out[reply["id"].get<std::uint64_t>()] = reply;
    }
    return out;
  }

  Assets assets;
  AssetTable table{assets.entries};
  AppContext context;
  Calls calls;
  MemoryStore store{calls};
  RecordingOpener opener{calls};
  quorvel::CloseGate close_gate;
  bridge::Dispatcher dispatcher{app_profile().capability, store, opener, close_gate};
  Com<FakeEnvironment> environment{new FakeEnvironment};
  std::vector<std::string> failures;
  std::vector<std::wstring> folders;
  HWND window = nullptr;
  std::unique_ptr<WebViewHost> host;
};

std::vector<std::pair<std::string, std::string>> parse_headers(const std::wstring& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string s = to_utf8(text);
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t end = s.find("\r\n", at);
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
  for (std::wstring path : {L"/", L"/index.html", L"/assets/index-A1.js?v=1#x", L"/assets/logo-C3.png",
                            L"/assets/missing.css", L"/%61ssets/index-A1.js"}) {
    SCOPED_TRACE(to_utf8(path));
    auto args = request(kApp + path);
    FakeResponse* got = args->answer();
    ASSERT_NE(got, nullptr);
    OriginResponse want = answer_request(to_utf8(kApp + path), table, assets.hashes, app_profile());
    EXPECT_EQ(got->status, want.status);
    EXPECT_EQ(got->reason, L"OK");
    EXPECT_EQ(got->body, want.body);
    EXPECT_EQ(parse_headers(got->headers), want.headers);
    const bool html = want.body == kHtml;
    EXPECT_EQ(want.header("Content-Security-Policy") != nullptr, html);
  }
  EXPECT_EQ(request(kApp + L"/assets/logo-C3.png")->answer()->body, kPng);

  // The filter's pattern also matches hosts that are not ours; those are answered, not let through.
  for (std::wstring url : {L"http://quorvel.localhost.evil.test/", L"http://quorvel.localhost:8080/x", L""}) {
    auto args = request(url);
    ASSERT_NE(args->answer(), nullptr) << to_utf8(url);
    EXPECT_EQ(args->answer()->status, 404);
    EXPECT_EQ(args->answer()->reason, L"Not Found");
    EXPECT_TRUE(args->answer()->body.empty());
  }
}

TEST_F(Host, MissingFileIs404WhenNothingFallsBack) {
  assets.entries.erase(assets.entries.begin());  // no document to fall back to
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
  for (bool frame : {false, true}) {
    EXPECT_FALSE(navigate(kApp + L"/index.html", frame));
    EXPECT_TRUE(navigate(L"https://example.com/", frame));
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
    EXPECT_TRUE(args->handled) << to_utf8(url);
  }
  // A marker call through the same queue: once it ran, everything before it has too.
  post(kApp + L"/", L"1:{\"cmd\":\"secret_get\",\"args\":{\"key\":\"marker\"}}");
  ASSERT_TRUE(pump_until([&] { return replies().count(1) == 1; }));
  EXPECT_EQ(calls.snapshot(), (std::vector<std::string>{"open https://example.com/help?a=1", "get marker"}));
}

TEST_F(Host, BridgeCommandsRunOffTheWindowThreadInOrderAndAnswerTheAskingDocument) {
  start();
  const std::wstring page = kApp + L"/";
  post(page, L"1:{\"cmd\":\"plugin:opener|open_url\",\"args\":{\"url\":\"https://example.com/a\"}}");
  post(page, L"2:{\"cmd\":\"secret_set\",\"args\":{\"key\":\"k\",\"value\":\"翎骁\"}}");
  post(page, L"3:{\"cmd\":\"secret_get\",\"args\":{\"key\":\"k\"}}");
  post(page, L"4:{\"cmd\":\"secret_delete\",\"args\":{\"key\":\"k\"}}");
  post(page, L"5:{\"cmd\":\"plugin:opener|open_url\",\"args\":{\"url\":\"file:///C:/x\"}}");
  post(page, L"6:{not json");
  post(page, L"7:" + std::wstring(bridge::kMaxMessageBytes + 1, L'x'));
  post(page, L"8:{\"cmd\":\"nope\"}");
  ASSERT_TRUE(pump_until([&] { return replies().size() == 8; })) << replies().size();

  auto r = replies();
  EXPECT_EQ(r[1], json::parse(R"({"id":1,"ok":true,"result":null})"));
  EXPECT_EQ(r[2], json::parse(R"({"id":2,"ok":true,"result":null})"));
  EXPECT_EQ(r[3], json::parse(R"({"id":3,"ok":true,"result":"翎骁"})"));
  EXPECT_EQ(r[4], json::parse(R"({"id":4,"ok":true,"result":null})"));
  EXPECT_EQ(r[5], json::parse(R"({"id":5,"ok":false,"error":"Not allowed to open url file:///C:/x"})"));
  EXPECT_EQ(r[6], json::parse(R"({"id":6,"ok":false,"error":"Bridge message is not valid JSON"})"));
  EXPECT_EQ(r[7], json::parse(R"({"id":7,"ok":false,"error":"Bridge message too large"})"));
  EXPECT_EQ(r[8], json::parse(R"({"id":8,"ok":false,"error":"Command nope not found"})"));

  EXPECT_EQ(calls.snapshot(), (std::vector<std::string>{"open https://example.com/a", "set k", "get k", "delete k"}));
  std::lock_guard lock(calls.mutex);
  for (DWORD thread : calls.threads) EXPECT_NE(thread, GetCurrentThreadId());
}

TEST_F(Host, OtherSourcesAreRefusedAndReloadsDropOldReplies) {
  start();
  post(L"https://example.com/", L"1:{\"cmd\":\"secret_get\",\"args\":{\"key\":\"k\"}}");
  post(L"http://quorvel.localhost.evil.test/", L"2:{\"cmd\":\"secret_get\",\"args\":{\"key\":\"k\"}}");
  post(kApp + L"/", L"3:{\"cmd\":\"secret_get\",\"args\":{\"key\":\"k\"}}");
  // The page reloads before the reply is delivered: the new document never sees it.
  EXPECT_FALSE(navigate(kApp + L"/"));
  post(kApp + L"/", L"4:{\"cmd\":\"secret_get\",\"args\":{\"key\":\"k\"}}");
  ASSERT_TRUE(pump_until([&] { return replies().count(4) == 1; }));
  EXPECT_EQ(replies().size(), 1u);
  EXPECT_EQ(calls.snapshot(), (std::vector<std::string>{"get k", "get k"}));
}

TEST_F(Host, FailuresToCreateTheViewCarryTheSystemText) {
  struct Case {
    HRESULT sync, async;
  };
  for (Case c :
       {Case{HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), S_OK}, Case{S_OK, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}}) {
    failures.clear();
    WebViewHost failing(WebViewHostConfig{window, &context, &dispatcher, L"C:\\x"},
                        [this](const std::string& cause) { failures.push_back(cause); });
    failing.start([c](const std::wstring&, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
      if (FAILED(c.sync)) return c.sync;
      return done->Invoke(c.async, nullptr);
    });
    EXPECT_EQ(failures, std::vector<std::string>{system_message(ERROR_FILE_NOT_FOUND)});
  }
}

TEST(UserDataFolder, UnderLocalAppDataNamedByTheIdentifier) {
  wchar_t base[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(user_data_folder("com.quorvelx.app"), std::wstring(base, n) + L"\\com.quorvelx.app");
}

}  // namespace
