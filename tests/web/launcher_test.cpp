// The main window and the launcher page, in the real web view.
#include <gtest/gtest.h>

#include "web.hpp"

namespace {

using testing_support::kLauncherUrl;
using testing_support::run_js;
using testing_support::TestApp;
using testing_support::wait_for_page;

// The first-start test spells this address out again inside its JSON literal, so a change has to
// be made in both places.
constexpr const char* kDefaultAddress = "http://localhost:3010";

// A JSON string is also a valid JavaScript literal, so quotes and tabs in the text survive being
// pasted into a script.
std::string js_string(const std::string& s) { return vellum::Json(s).dump(); }

// Types into the field and presses the button, as a user would.
void launch_with(WebKitWebView* view, const std::string& text) {
  // Success only means that the script ran. The click may start a navigation, so callers wait for
  // the page they expect themselves.
  auto outcome = run_js(view, "document.getElementById('url').value = " + js_string(text) +
                                  "; document.querySelector('button').click();");
  ASSERT_TRUE(outcome.ok) << outcome.value.dump();
}

std::string saved_address(WebKitWebView* view) {
  webkit_web_view_load_uri(view, kLauncherUrl);
  EXPECT_TRUE(wait_for_page(view, kLauncherUrl));
  auto outcome = run_js(view, "return localStorage.getItem('norvane_drive_url');");
  return outcome.value.is_string() ? outcome.value.get<std::string>() : "<none>";
}

TEST(MainWindow, IsTheOneConfiguredWindow) {
  TestApp t;
  ASSERT_EQ(t.app().window_count(), 1u);
  GtkWindow* window = t.app().window("main");
  ASSERT_NE(window, nullptr);
  const std::string title = gtk_window_get_title(window);
  EXPECT_EQ(title, "Norvane Drive \xE2\x80\x94 Keystead E2EE Vault");
  // Counts bytes, not characters: 14 up to the dash, 3 for the dash in UTF-8 and 20 after it.
  EXPECT_EQ(title.size(), 37u);
  int width = 0, height = 0;
  // The default size is the one the window was given, whatever size a window manager then makes
  // it.
  gtk_window_get_default_size(window, &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 820);
  EXPECT_TRUE(gtk_window_get_resizable(window));
  // Borrowed from the window, so it isn't unreferenced here.
  GdkPixbuf* icon = gtk_window_get_icon(window);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 512);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 512);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  EXPECT_TRUE(wait_for_page(t.view(), kLauncherUrl));
}

TEST(LauncherPage, FirstStartShowsTheDefaultAddress) {
  TestApp t;
  ASSERT_TRUE(wait_for_page(t.view(), kLauncherUrl));
  // textContent ignores styling, so the h1 really is written in capitals, while the button's
  // capitals come from CSS and are read from the computed style.
  auto outcome = run_js(t.view(),
                        "return [document.title, document.querySelector('h1').textContent,"
                        " document.getElementById('url').value,"
                        " getComputedStyle(document.querySelector('button')).textTransform];");
  ASSERT_TRUE(outcome.ok) << outcome.value.dump();
  EXPECT_EQ(outcome.value, vellum::Json::parse(R"(["Norvane Drive","NORVANE DRIVE","http://localhost:3010","uppercase"])"));
}

TEST(LauncherPage, LaunchOpensTheServerAndRemembersItAcrossStarts) {
  testing_support::TempDir home;
  testing_support::PageServer server;
  server.add("/", "<!doctype html><title>vault</title><p id=v>vault page</p>");
  const std::string address = server.url("/");
  {
    // The inner block destroys the first app before the second opens the same data directory, so
    // the address can only reach the second through what was stored there.
    TestApp first({.data_home = home.path()});
    ASSERT_TRUE(wait_for_page(first.view(), kLauncherUrl));
    // The padding checks trimming: the page has to open, and later show, the bare address.
    launch_with(first.view(), "  \t" + address + "  ");
    ASSERT_TRUE(wait_for_page(first.view(), address));
    auto shown = run_js(first.view(), "return document.getElementById('v').textContent;");
    EXPECT_EQ(shown.value, "vault page");
    // The launcher was replaced, not left behind in the history.
    EXPECT_FALSE(webkit_web_view_can_go_back(first.view()));
  }
  TestApp second({.data_home = home.path()});
  ASSERT_TRUE(wait_for_page(second.view(), kLauncherUrl));
  auto field = run_js(second.view(), "return document.getElementById('url').value;");
  EXPECT_EQ(field.value, address);
}

TEST(LauncherPage, EmptyOrBlankFieldOpensAndSavesTheDefault) {
  for (const std::string text : {"", "   \t "}) {
    SCOPED_TRACE("field: '" + text + "'");
    // A fresh app for each text, so the second round starts from the launcher page again.
    TestApp t;
    ASSERT_TRUE(wait_for_page(t.view(), kLauncherUrl));
    launch_with(t.view(), text);
    // Nothing need listen there: a failed load ends on the address all the same.
    ASSERT_TRUE(wait_for_page(t.view(), kDefaultAddress));
    EXPECT_EQ(saved_address(t.view()), kDefaultAddress);
  }
}

TEST(MainWindow, APageAskingForANewWindowGetsNone) {
  TestApp t;
  ASSERT_TRUE(wait_for_page(t.view(), kLauncherUrl));
  // Counts the toplevels of the whole process, which would also reveal a window that the app's own
  // window_count doesn't know of. g_list_free releases the list, not the windows in it.
  auto toplevels = [] {
    GList* list = gtk_window_list_toplevels();
    const guint n = g_list_length(list);
    g_list_free(list);
    return n;
  };
  const guint before = toplevels();
  // window.open returns null when no window was made, so the page learns of the refusal as well.
  auto opened = run_js(t.view(), "return window.open('vellum://localhost/other.html', '_blank') === null;");
  EXPECT_EQ(opened.value, true);
  EXPECT_EQ(toplevels(), before);
  EXPECT_EQ(t.app().window_count(), 1u);
}

TEST(ApplicationOrigin, EveryPathAnswersTheLauncherWithoutAPolicy) {
  TestApp t;
  ASSERT_TRUE(wait_for_page(t.view(), kLauncherUrl));
  // %69 is an encoded "i", so that entry is /index.html in another spelling. The rest cover the
  // root, a missing extension, nested directories, and a query with a fragment.
  for (const std::string path : {"/", "/index.html", "/index", "/deep/er/path/", "/%69ndex.html", "/vault?x=1#y"}) {
    SCOPED_TRACE(path);
    const std::string address = "vellum://localhost" + path;
    webkit_web_view_load_uri(t.view(), address.c_str());
    ASSERT_TRUE(wait_for_page(t.view(), address));
    auto shown = run_js(t.view(), "return document.querySelector('h1').textContent;");
    EXPECT_EQ(shown.value, "NORVANE DRIVE");
    // As a page sees the answer: the launcher, as HTML, with no policy header.
    auto answer = run_js(t.view(),
                         "const r = await fetch(location.href); const text = await r.text();"
                         "return [r.headers.get('Content-Type'), r.headers.get('Content-Security-Policy'),"
                         " text.includes('Open Keystead Vault'), document.contentType];");
    EXPECT_EQ(answer.value, vellum::Json::parse(R"(["text/html", null, true, "text/html"])"));
  }
  // Nothing froze the prototypes either.
  EXPECT_EQ(run_js(t.view(), "Object.prototype.vaultExtra = 7; return ({}).vaultExtra;").value, 7);
}

}  // namespace
