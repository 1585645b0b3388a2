/*
 * Builds the GTK windows and their WebKit views and keeps the window list in step with GTK.
 * create() validates the context, open_windows() sets up one web context and opens the configured
 * windows, and run() blocks until window_gone() has removed the last of them. All views share that
 * web context and one content manager, so the same schemes and start-up scripts serve every
 * window. Callbacks carry a raw App pointer, which is why the object stays at one address and
 * disconnects its signals before it goes.
 */
#include "vellum/app.hpp"

#include "vellum/data_dir.hpp"
#include "vellum/names.hpp"
#include "vellum/scheme_response.hpp"
#include "vellum/theme.hpp"

namespace vellum {
namespace {

// The content manager takes its own reference to an added script, so the creator's reference is
// dropped through this deleter.
struct UserScriptUnref {
  void operator()(WebKitUserScript* s) const { webkit_user_script_unref(s); }
};

// Relative addresses are resolved against the application's base, while absolute ones keep their
// own scheme and host. Text that cannot be parsed is handed on unchanged. The temporary string
// supplies the terminating null that a string_view does not promise, and lives until the call
// returns.
std::string resolve_against_base(const std::string& url) {
  GErrorOut error;
  GCharPtr resolved(g_uri_resolve_relative(std::string(kAppBase).c_str(), url.c_str(),
                                           G_URI_FLAGS_NONE, error.out()));
  return resolved ? resolved.get() : url;
}

// A page asks for a new window: none is opened.
GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

App::App(AppContext context, std::string bridge_key, std::string bridge_script, CommandHandler handler)
    : context_(std::move(context)), bridge_script_(std::move(bridge_script)) {
  // ipc_ is filled in the body because events_ and channels_ are declared after it and exist only
  // once all the initialisers have run. The authority is read from context_, since the parameter
  // has already been moved from.
  ipc_.bridge_key = std::move(bridge_key);
  ipc_.authority = context_.authority.get();
  ipc_.handler = std::move(handler);
  ipc_.events = events_;
  ipc_.channels = &channels_;
  ipc_.labels_of = [this](WebKitWebView* view) { return labels_of(view); };
}

App::~App() {
  for (auto& w : windows_) {
    // Disconnecting comes before destruction: otherwise "destroy" would call window_gone(), which
    // erases from windows_ while this loop is walking it.
    g_signal_handlers_disconnect_by_data(w.window, this);
    g_signal_handlers_disconnect_by_data(w.view, this);
    // Watcher threads may still emit: the hub must not keep this view.
    events_->forget(w.view);
    gtk_widget_destroy(GTK_WIDGET(w.window));
  }
}

norvane::Result<std::unique_ptr<App>> App::create(AppContext context, std::string bridge_key,
                                                  std::string bridge_script, CommandHandler handler) {
  if (!context.authority) return norvane::make_error("the application context has no permission authority");
  // serve_asset() uses the asset table without testing it, so a missing one has to be rejected
  // here.
  if (!context.assets) return norvane::make_error("the application context has no asset table");
  std::unique_ptr<App> app(new App(std::move(context), std::move(bridge_key), std::move(bridge_script),
                                   std::move(handler)));
  // A GApplication exports itself on the session bus even without an
  // identifier, which costs a bus round trip at start and clashes between
  // two apps in one process; it is made only when an identifier is wanted.
  if (app->context_.config.app.enable_gtk_app_id) {
    app->gtk_app_ = GRef<GtkApplication>::adopt(
        gtk_application_new(app->context_.config.identifier.c_str(), G_APPLICATION_NON_UNIQUE));
    GErrorOut error;
    // The program runs gtk_main() rather than g_application_run(), so registration, which emits
    // the startup signal, is done by hand before windows are attached.
    if (!g_application_register(G_APPLICATION(app->gtk_app_.get()), nullptr, error.out()))
      return norvane::make_error(std::string("cannot register the GTK application: ") + error.message());
  }
  return app;
}

norvane::Result<void> App::init_web_context() {
  const std::string dir = app_data_dir(context_.config.identifier);
  // This is the only step that can fail, and it comes before web_context_ is set. After a failure,
  // another call to open_windows() therefore starts the whole setup again.
  if (auto made = ensure_dir(dir); !made) return made;
  auto manager = GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", dir.c_str(), "base-cache-directory", dir.c_str(), nullptr));
  web_context_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  // Secure registration keeps WebKit from treating these schemes as insecure content, and CORS
  // registration lets pages send them cross-origin requests.
  for (std::string_view scheme : {kAppScheme, kIpcScheme}) {
    const std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
  webkit_web_context_register_uri_scheme(
      web_context_.get(), std::string(kAppScheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<App*>(self)->serve_asset(request); },
      this, nullptr);
  webkit_web_context_register_uri_scheme(
      web_context_.get(), std::string(kIpcScheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        handle_ipc_request(static_cast<App*>(self)->ipc_, request);
      },
      this, nullptr);

  content_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // Scripts run at document start, before the page's own, and in the top frame only, so embedded
  // frames do not receive the bridge. The two null lists mean no address is included or excluded
  // specially.
  auto add_script = [&](const std::string& source) {
    std::unique_ptr<WebKitUserScript, UserScriptUnref> script(webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
  };
  add_script(bridge_script_);
  if (context_.plugin_scripts)
    for (const auto& source : *context_.plugin_scripts) add_script(source);
  return {};
}

void App::serve_asset(WebKitURISchemeRequest* request) const {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The encoded flag leaves percent escapes in the path, so the asset table is asked for "/a%20b"
  // rather than "/a b". A URI without a host is handled too, since g_strcmp0 accepts null.
  GUriPtr parsed(g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr));
  if (!parsed || g_strcmp0(g_uri_get_host(parsed.get()), std::string(kLoopbackHost).c_str()) != 0) {
    drop_request(request);
    return;
  }
  // An unknown path ends the same way as a foreign host: the request is dropped, with no
  // substitute page.
  auto page = context_.assets->serve(g_uri_get_path(parsed.get()));
  if (!page) {
    drop_request(request);
    return;
  }
  finish_request(request, std::move(*page), ResponseHead{200, kAssetContentType, false});
}

norvane::Result<void> App::open_windows() {
  // The web context is built on the first call and reused by later ones.
  if (!web_context_)
    if (auto ready = init_web_context(); !ready) return ready;
  follow_desktop_theme();
  for (const auto& config : context_.config.app.windows)
    if (config.create)
      if (auto opened = open_window(config); !opened) return opened;
  return {};
}

// Order matters here: the view gets its settings and signal handlers, then enters windows_, and
// only then starts loading, so labels_of() can already name it when its page makes a call. The
// window is shown last.
norvane::Result<void> App::open_window(const WindowConfig& c) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (gtk_app_) gtk_window_set_application(window, gtk_app_.get());
  gtk_widget_set_name(GTK_WIDGET(window), c.label.c_str());
  gtk_window_set_title(window, c.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(c.width), static_cast<int>(c.height));
  gtk_window_set_resizable(window, c.resizable);
  gtk_window_set_decorated(window, c.decorations);
  gtk_window_set_deletable(window, c.closable);
  gtk_window_set_keep_above(window, c.always_on_top);
  gtk_window_set_keep_below(window, c.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, c.skip_taskbar);
  gtk_window_set_accept_focus(window, c.focusable);
  if (c.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // A position needs both coordinates; one alone is ignored.
  if (c.x && c.y) gtk_window_move(window, static_cast<int>(*c.x), static_cast<int>(*c.y));

  GdkGeometry geometry{};
  int hints = 0;
  // One GDK flag covers both dimensions, so the unset one needs a harmless value. A minimum width
  // of 400 alone gives 400 by 0.
  if (c.min_width || c.min_height) {
    geometry.min_width = static_cast<int>(c.min_width.value_or(0));
    geometry.min_height = static_cast<int>(c.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (c.max_width || c.max_height) {
    // Zero would be a real limit here, so an unset maximum becomes G_MAXSHORT: a maximum width of
    // 800 alone gives 800 by 32767.
    geometry.max_width = static_cast<int>(c.max_width.value_or(G_MAXSHORT));
    geometry.max_height = static_cast<int>(c.max_height.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));

  if (const auto& icon = context_.default_window_icon) {
    // The pixels stay where they are compiled in; the pixbuf only points at them.
    auto pixbuf = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
        icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height, icon->width * 4,
        nullptr, nullptr));
    gtk_window_set_icon(window, pixbuf.get());
  }

  // Both properties can be set only during construction, hence g_object_new rather than later
  // setters.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                            "user-content-manager", content_.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, !c.javascript_disabled);
  // Unset options leave WebKit's own default in place.
  if (c.devtools) webkit_settings_set_enable_developer_extras(settings, *c.devtools);
  if (c.user_agent) webkit_settings_set_user_agent(settings, c.user_agent->c_str());
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_window), this);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
                     // Listeners belong to the page that registered them.
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<App*>(self)->events_->forget(v);
                   }),
                   this);
  // The container takes over the view's floating reference, so the view belongs to its window and
  // the pointer in windows_ is only borrowed.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy",
                   G_CALLBACK(+[](GtkWidget* w, gpointer self) { static_cast<App*>(self)->window_gone(w); }),
                   this);
  windows_.push_back(Window{c.label, window, view});

  webkit_web_view_load_uri(view, resolve_against_base(c.url).c_str());
  if (c.maximized) gtk_window_maximize(window);
  if (c.fullscreen) gtk_window_fullscreen(window);
  if (c.visible) gtk_widget_show_all(GTK_WIDGET(window));
  // gtk_window_present() would also show a hidden window, so focus is honoured only for visible
  // ones.
  if (c.focus && c.visible) gtk_window_present(window);
  return {};
}

// Runs from the "destroy" signal. The hub must drop the view before the record holding its pointer
// is erased, and the loop must stop there because erase() invalidates the iterator.
void App::window_gone(GtkWidget* widget) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (GTK_WIDGET(it->window) != widget) continue;
    events_->forget(it->view);
    windows_.erase(it);
    break;
  }
  // Windows can also disappear before run() starts, when there is no main loop to quit.
  if (windows_.empty() && running_) gtk_main_quit();
}

void App::run() {
  // With no window, no "destroy" signal would ever come to end the loop.
  if (windows_.empty()) return;
  running_ = true;
  gtk_main();
  running_ = false;
}

// The result is borrowed and is null once the window has gone; if two windows share a label, the
// first opened wins.
GtkWindow* App::window(std::string_view label) const {
  for (const auto& w : windows_)
    if (w.label == label) return w.window;
  return nullptr;
}

WebKitWebView* App::webview(std::string_view label) const {
  for (const auto& w : windows_)
    if (w.label == label) return w.view;
  return nullptr;
}

// Each window holds one view, so its label serves as both names. An unknown view gets two empty
// labels, which a grant pattern of "*" still matches.
std::pair<std::string, std::string> App::labels_of(WebKitWebView* view) const {
  for (const auto& w : windows_)
    if (w.view == view) return {w.label, w.label};
  return {};
}

}  // namespace vellum
