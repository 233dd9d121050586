#include "platform/host/WindowHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/Lifecycle.h"
#include "platform/host/WindowSystem.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include "platform/foundation/SdlLibrary.h"
#include "platform/foundation/detail/SdlCalls.h"

namespace kit::host {

namespace {

constexpr int kMouseTouch = 0;
// Frames are paced on real time (Clock::realNow()), whatever clock the application runs on.
constexpr double kFrameInterval = 1.0 / 60;
// SDL finishes some changes (focus) on a pump a little after the events that began them.
constexpr double kFollowUpPump = 0.25;
// Without the window system's descriptor the host looks this often.
constexpr double kBlindWait = 0.01;

// Window pixels per point that fit the display, in quarter steps.
double fittingScale(Size logical) {
    if (const char* env = std::getenv("QUVELA_WINDOW_SCALE")) {
        double s = std::atof(env);
        if (s >= 0.25 && s <= 4) return s;
    }
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.h <= 0) return 1;
    double s = std::min((usable.h - 60) / logical.height, (usable.w - 20) / logical.width);
    s = std::floor(s * 4) / 4;
    return std::clamp(s, 0.5, 2.0);
}

// The topmost visible window that takes a touch at `p` (screen points), else the key
// window.
WindowPtr windowAt(Point p) {
    if (auto w = Application::shared().windowAt(p)) return w;
    return Application::shared().keyWindow();
}

Point inWindow(const WindowPtr& w, Point p) {
    Rect f = w->frame();
    return {p.x - f.x(), p.y - f.y()};
}

}  // namespace

struct WindowHost::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* sdlRenderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool direct = false;  // the frame goes straight into the window's surface
    bool sdlStarted = false;
    std::atomic<bool> quit{false};
    render::Renderer renderer;
    render::Frame frame;
    double scale = 1;  // window pixels per point
    uint64_t frames = 0;
    double lastFrameAt = -1;
    Region lastDamage;  // frame pixels the last frame drew and uploaded

    // What the last frame showed.
    uint64_t drawnGeneration = 0;
    bool exposed = true;
    std::string drawnClock;
    bool drawnStatusBarHidden = false;
    StatusBarStyle drawnStatusBarStyle = StatusBarStyle::Default;

    // Window state.
    std::string name;  // the bundle's display name, read once
    std::string title;
    int connection = -1;  // the window system's descriptor, watched by the main loop
    RunLoop::WatchId connectionWatch = 0;
    double followUpAt = -1;  // steady time of a pump owed to SDL, or -1
    bool textInputOn = false;
    TextInput* textInput = nullptr;  // the input the input method serves (compared only)
    SDL_Rect inputRect{};
    bool idleTimerDisabled = false;
    bool focused = false;
    bool minimised = false;

    // The mouse finger.
    std::weak_ptr<Window> touchWindow;
    bool touching = false;

    ~Impl() { close(); }

    void close() {
        if (connectionWatch) RunLoop::main().unwatch(connectionWatch);
        connectionWatch = 0;
        connection = -1;
        if (texture) SDL_DestroyTexture(texture);
        if (sdlRenderer) SDL_DestroyRenderer(sdlRenderer);
        if (window) SDL_DestroyWindow(window);
        texture = nullptr;
        sdlRenderer = nullptr;
        window = nullptr;
        if (sdlStarted) {
            Pasteboard::general().setStore(nullptr, nullptr);
            // The video subsystem stays up for the rest of the process (a later window
            // reuses it; its display libraries stay loaded).
            SDL_EnableScreenSaver();
            SDL_StopTextInput();
            sdlStarted = false;
        }
    }

    Point toPoint(double x, double y) const { return {x / scale, y / scale}; }

    // ---- touches ----
    void mouseDown(Point p) {
        if (touching) mouseUp(p);
        auto w = windowAt(p);
        if (!w) return;
        touchWindow = w;
        touching = true;
        w->touchBegan(kMouseTouch, inWindow(w, p));
    }
    void mouseMove(Point p) {
        if (!touching) return;
        if (auto w = touchWindow.lock()) w->touchMoved(kMouseTouch, inWindow(w, p));
    }
    void mouseUp(Point p) {
        if (!touching) return;
        touching = false;
        if (auto w = touchWindow.lock()) w->touchEnded(kMouseTouch, inWindow(w, p));
    }
    void cancelTouch() {
        if (!touching) return;
        touching = false;
        if (auto w = touchWindow.lock()) w->touchCancelled(kMouseTouch);
    }

    void wheel(Point p, double dx, double dy, bool shift) {
        auto w = windowAt(p);
        if (!w) return;
        if (shift && dx == 0) std::swap(dx, dy);
        w->wheel(inWindow(w, p), dx, dy);
    }

    // ---- keyboard ----
    void key(const SDL_KeyboardEvent& k) {
        TextInput* input = activeTextInput();
        if (!input) return;
        bool ctrl = (k.keysym.mod & KMOD_CTRL) != 0, shift = (k.keysym.mod & KMOD_SHIFT) != 0;
        auto command = [&](TextCommand c) { return input->performTextCommand(c, shift); };
        switch (k.keysym.sym) {
        case SDLK_BACKSPACE:
            if (!(ctrl && command(TextCommand::DeleteWordBackward))) input->deleteBackward();
            break;
        case SDLK_DELETE: command(ctrl ? TextCommand::DeleteWordForward : TextCommand::DeleteForward); break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            input->unmarkText();
            input->pressReturn();
            break;
        case SDLK_LEFT: command(ctrl ? TextCommand::MoveWordLeft : TextCommand::MoveLeft); break;
        case SDLK_RIGHT: command(ctrl ? TextCommand::MoveWordRight : TextCommand::MoveRight); break;
        case SDLK_UP: command(TextCommand::MoveUp); break;
        case SDLK_DOWN: command(TextCommand::MoveDown); break;
        case SDLK_HOME: command(ctrl ? TextCommand::MoveDocumentStart : TextCommand::MoveLineStart); break;
        case SDLK_END: command(ctrl ? TextCommand::MoveDocumentEnd : TextCommand::MoveLineEnd); break;
        default:
            if (!ctrl) break;
            switch (k.keysym.sym) {
            case SDLK_a: command(TextCommand::SelectAll); break;
            case SDLK_c: command(TextCommand::Copy); break;
            case SDLK_x: command(TextCommand::Cut); break;
            case SDLK_z: command(shift ? TextCommand::Redo : TextCommand::Undo); break;
            case SDLK_y: command(TextCommand::Redo); break;
            case SDLK_v:
                // Inputs without a selection of their own take the clipboard as typing.
                if (!command(TextCommand::Paste)) {
                    if (char* text = SDL_GetClipboardText()) {
                        if (*text) input->insertText(text);
                        SDL_free(text);
                    }
                }
                break;
            default: break;
            }
            break;
        }
    }

    // The input method's composition: SDL counts its cursor in characters.
    static void compose(const char* text, int start, int length) {
        TextInput* input = activeTextInput();
        if (!input || !text) return;
        auto units = [&](int characters) {
            size_t pos = 0;
            std::string_view s(text);
            for (int i = 0; i < characters && pos < s.size(); ++i) text::decode(s, pos);
            return text::utf16Length(s.substr(0, pos));
        };
        size_t from = units(std::max(0, start));
        input->setMarkedText(text, {from, units(std::max(0, start) + std::max(0, length)) - from});
    }

    // ---- window events ----
    void windowEvent(const SDL_WindowEvent& e) {
        switch (e.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            focused = true;
            if (!minimised) becomeActive();
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            focused = false;
            cancelTouch();
            resignActive();
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            if (!minimised) {
                minimised = true;
                cancelTouch();
                enterBackground();
            }
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
            if (minimised) {
                minimised = false;
                enterForeground();
                if (focused) becomeActive();
            }
            exposed = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED: {
            int w = 0, h = 0;
            SDL_GetWindowSize(window, &w, &h);
            if (w > 0) scale = w / renderer.logicalSize().width;
            exposed = true;
            break;
        }
        case SDL_WINDOWEVENT_CLOSE: quit = true; break;
        default: break;
        }
    }

    void handle(const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT: quit = true; break;
        case SDL_WINDOWEVENT:
            if (e.window.windowID == SDL_GetWindowID(window)) windowEvent(e.window);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) mouseDown(toPoint(e.button.x, e.button.y));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) mouseUp(toPoint(e.button.x, e.button.y));
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.state & SDL_BUTTON_LMASK) mouseMove(toPoint(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEWHEEL: {
            double dx = e.wheel.preciseX, dy = e.wheel.preciseY;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                dx = -dx;
                dy = -dy;
            }
            wheel(toPoint(e.wheel.mouseX, e.wheel.mouseY), dx, dy, (SDL_GetModState() & KMOD_SHIFT) != 0);
            break;
        }
        case SDL_TEXTINPUT:
            if (TextInput* input = activeTextInput()) input->insertText(e.text.text);
            break;
        case SDL_TEXTEDITING: compose(e.edit.text, e.edit.start, e.edit.length); break;
        case SDL_TEXTEDITING_EXT:
            compose(e.editExt.text, e.editExt.start, e.editExt.length);
            SDL_free(e.editExt.text);
            break;
        case SDL_KEYDOWN: key(e.key); break;
        default: break;
        }
    }

    // ---- state mirrored into the window ----
    void syncWindowState() {
        auto& app = Application::shared();
        std::string t = name;
        if (app.applicationIconBadgeNumber != 0) t += " (" + std::to_string(app.applicationIconBadgeNumber) + ")";
        if (t != title) {
            title = t;
            SDL_SetWindowTitle(window, title.c_str());
        }
        TextInput* input = activeTextInput();
        if (input != textInput) {
            // A new input starts with a fresh input method (its composition ends).
            if (textInputOn) SDL_StopTextInput();
            textInputOn = input != nullptr;
            textInput = input;
            inputRect = {};
            if (textInputOn) SDL_StartTextInput();
        }
        if (input) placeInputMethod(*input);
        if (app.idleTimerDisabled != idleTimerDisabled) {
            idleTimerDisabled = app.idleTimerDisabled;
            if (idleTimerDisabled) SDL_DisableScreenSaver();
            else SDL_EnableScreenSaver();
        }
    }

    // The input method's candidate list goes beside the caret.
    void placeInputMethod(TextInput& input) {
        auto* view = dynamic_cast<View*>(&input);
        auto caret = input.caretRect();
        if (!view || !caret) return;
        Rect r = view->convertRectTo(*caret, nullptr);
        if (auto w = view->window()) r = r.offsetBy(w->frame().x(), w->frame().y());
        SDL_Rect px{int(std::floor(r.x() * scale)), int(std::floor(r.y() * scale)),
                    std::max(1, int(std::ceil(r.width() * scale))), std::max(1, int(std::ceil(r.height() * scale)))};
        if (px.x == inputRect.x && px.y == inputRect.y && px.w == inputRect.w && px.h == inputRect.h) return;
        inputRect = px;
        SDL_SetTextInputRect(&inputRect);
    }

    // Seconds of real time the host may sleep before it must look again on its own: a
    // frame owed by the frame pacing, the status bar's clock turning to the next minute,
    // a pump owed to SDL. Negative: no limit.
    double sleepLimit(double maxWait) const {
        double wait = maxWait;
        auto limit = [&](double seconds) { wait = wait < 0 ? seconds : std::min(wait, seconds); };
        double now = Clock::realNow();
        if (needsFrame()) limit(lastFrameAt < 0 ? 0 : std::max(0.0, lastFrameAt + kFrameInterval - now));
        auto& app = Application::shared();
        if (!app.statusBarHidden && !Clock::isVirtual()) {
            double t = Clock::now();
            limit(std::floor(t / 60 + 1) * 60 - t + 0.001);
        }
        if (followUpAt >= 0) limit(std::max(0.0, followUpAt - now));
        if (connection < 0) limit(kBlindWait);
        return wait;
    }

    bool needsFrame() const {
        auto& app = Application::shared();
        if (exposed || View::displayGeneration() != drawnGeneration) return true;
        if (app.statusBarHidden != drawnStatusBarHidden || app.statusBarStyle != drawnStatusBarStyle) return true;
        return !app.statusBarHidden && render::Renderer::clockText() != drawnClock;
    }

    // Puts the damaged part of the frame on screen (all of it when `whole`). A window of
    // the frame's own pixel size takes the pixels straight into its surface, and only the
    // damaged rectangles go to the display; a scaled window draws the frame as a
    // texture, of which only the damaged part is uploaded.
    void present(bool whole) {
        if (direct) {
            SDL_Surface* out = SDL_GetWindowSurface(window);
            if (!out) return;
            if (out->w != frame.width() || out->h != frame.height()) {
                // The window was resized behind our back: scaled, whole.
                SDL_Surface* in = SDL_CreateRGBSurfaceWithFormatFrom(frame.data(), frame.width(), frame.height(), 32,
                                                                     frame.stride(), SDL_PIXELFORMAT_ARGB8888);
                if (in) {
                    SDL_BlitScaled(in, nullptr, out, nullptr);
                    SDL_FreeSurface(in);
                }
                SDL_UpdateWindowSurface(window);
                return;
            }
            std::vector<SDL_Rect> rects;
            if (SDL_MUSTLOCK(out)) SDL_LockSurface(out);
            Region fresh(Rect{0, 0, double(frame.width()), double(frame.height())});
            for (auto& r : (whole ? fresh : lastDamage).rects()) {
                SDL_Rect px{int(r.x()), int(r.y()), int(r.width()), int(r.height())};
                const uint32_t* from = frame.data() + static_cast<size_t>(px.y) * frame.width() + px.x;
                auto* to = static_cast<uint8_t*>(out->pixels) + static_cast<size_t>(px.y) * out->pitch +
                           static_cast<size_t>(px.x) * out->format->BytesPerPixel;
                Uint32 format = out->format->format;
                if (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) {
                    // The frame's own layout (its alpha is opaque): rows are copied.
                    for (int row = 0; row < px.h; ++row)
                        std::memcpy(to + static_cast<size_t>(row) * out->pitch, from + static_cast<size_t>(row) * frame.width(),
                                    static_cast<size_t>(px.w) * 4);
                } else {
                    SDL_ConvertPixels(px.w, px.h, SDL_PIXELFORMAT_ARGB8888, from, frame.stride(), format, to, out->pitch);
                }
                rects.push_back(px);
            }
            if (SDL_MUSTLOCK(out)) SDL_UnlockSurface(out);
            if (whole) SDL_UpdateWindowSurface(window);
            else if (!rects.empty()) SDL_UpdateWindowSurfaceRects(window, rects.data(), int(rects.size()));
            return;
        }
        if (whole) {
            SDL_UpdateTexture(texture, nullptr, frame.data(), frame.stride());  // a new texture
        } else {
            for (auto& r : lastDamage.rects()) {
                SDL_Rect px{int(r.x()), int(r.y()), int(r.width()), int(r.height())};
                const uint32_t* from = frame.data() + static_cast<size_t>(px.y) * frame.width() + px.x;
                SDL_UpdateTexture(texture, &px, from, frame.stride());
            }
        }
        SDL_RenderClear(sdlRenderer);
        SDL_RenderCopy(sdlRenderer, texture, nullptr, nullptr);
        SDL_RenderPresent(sdlRenderer);
    }

    void drawFrame() {
        auto& app = Application::shared();
        for (auto& w : app.shownWindows()) w->layoutIfNeeded();
        drawnGeneration = View::displayGeneration();
        drawnClock = render::Renderer::clockText();
        drawnStatusBarHidden = app.statusBarHidden;
        drawnStatusBarStyle = app.statusBarStyle;
        bool whole = exposed;
        exposed = false;
        // Only what changed is drawn and goes to the window.
        lastDamage = renderer.renderChanges(frame);
        present(whole);
        ++frames;
        lastFrameAt = Clock::realNow();
    }
};

WindowHost::WindowHost() : impl_(std::make_unique<Impl>()) {}
WindowHost::~WindowHost() = default;

bool WindowHost::open(std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + SDL_GetError();
        impl_->close();
        return false;
    };
    if (impl_->window) return true;
    // SDL2 is opened with the first window: a headless start never loads it.
    if (std::string missing = loadSdlLibrary(); !missing.empty()) {
        if (error) *error = missing;
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Compositions longer than 32 bytes (ten Chinese characters) arrive whole.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("no display");
    impl_->sdlStarted = true;
    Size logical = impl_->renderer.logicalSize();
    impl_->scale = fittingScale(logical);
    int w = static_cast<int>(std::lround(logical.width * impl_->scale));
    int h = static_cast<int>(std::lround(logical.height * impl_->scale));
    impl_->window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_SHOWN);
    if (!impl_->window) return fail("cannot open a window");
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(impl_->window, &pw, &ph);
    impl_->direct = pw == impl_->renderer.pixelWidth() && ph == impl_->renderer.pixelHeight();
    if (impl_->direct) {
        // Straight to the display (shared memory on X11), not through a GL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (!SDL_GetWindowSurface(impl_->window)) return fail("cannot draw into the window");
    } else {
        impl_->sdlRenderer = SDL_CreateRenderer(impl_->window, -1, 0);
        if (!impl_->sdlRenderer) return fail("cannot draw into the window");
        impl_->texture = SDL_CreateTexture(impl_->sdlRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           impl_->renderer.pixelWidth(), impl_->renderer.pixelHeight());
        if (!impl_->texture) return fail("cannot make the frame texture");
    }
    SDL_StopTextInput();  // on only while a text input is the first responder
    impl_->textInputOn = false;
    impl_->textInput = nullptr;
    // Copy and paste reach the system clipboard while the window is open.
    Pasteboard::general().setStore(
        [] {
            std::string out;
            if (char* text = SDL_GetClipboardText()) {
                out = text;
                SDL_free(text);
            }
            return out;
        },
        [](const std::string& text) { SDL_SetClipboardText(text.c_str()); });
    impl_->quit = false;
    impl_->exposed = true;
    impl_->name = Bundle::main().displayName();
    if (impl_->name.empty()) impl_->name = "kit";
    // The main loop sleeps until the window system has something: its connection is one
    // of the descriptors the loop watches. What arrives goes to SDL's queue at once, and
    // the next step handles it.
    impl_->connection = windowSystemDescriptor(impl_->window);
    if (impl_->connection >= 0) {
        impl_->connectionWatch =
            RunLoop::main().watch(impl_->connection, RunLoop::kReadable, [](unsigned) { SDL_PumpEvents(); });
        if (!impl_->connectionWatch) impl_->connection = -1;
    }
    impl_->syncWindowState();
    return true;
}

void WindowHost::close() { impl_->close(); }
bool WindowHost::isOpen() const { return impl_->window != nullptr; }

bool WindowHost::step(double maxWait) {
    auto& d = *impl_;
    if (!d.window || d.quit || quitRequested()) return false;
    auto& loop = RunLoop::main();
    // Events already read (or pushed) wait in SDL's queue: no sleeping then.
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
        loop.runUntilIdle();
    } else {
        // One wait for everything: posted work, timers, sockets, the window system.
        loop.runOnce(d.sleepLimit(maxWait));
    }
    if (d.followUpAt >= 0 && Clock::realNow() >= d.followUpAt) {
        d.followUpAt = -1;
        SDL_PumpEvents();
    }
    SDL_Event e;
    bool handled = false;
    while (SDL_PollEvent(&e)) {
        d.handle(e);
        handled = true;
        loop.runUntilIdle();
    }
    if (handled) d.followUpAt = Clock::realNow() + kFollowUpPump;
    loop.runUntilIdle();
    if (d.quit || quitRequested()) return false;
    d.syncWindowState();
    if (d.needsFrame() && (d.lastFrameAt < 0 || Clock::realNow() - d.lastFrameAt >= kFrameInterval * 0.9))
        d.drawFrame();
    // Sends what the frame and the state asked of the window system before the next
    // sleep (and takes in what came meanwhile).
    SDL_PumpEvents();
    return !d.quit;
}

int WindowHost::run() {
    while (step(-1)) {
    }
    return 0;
}

void WindowHost::quit() {
    impl_->quit = true;
    RunLoop::main().wakeUp();
}

void WindowHost::settleBeforeClosing() {
    if (!impl_->window) return;
    auto& loop = RunLoop::main();
    loop.runUntilIdle();
    const auto before = AlertView::visibleAlerts();
    AppContext::current().runEnding();
    loop.runUntilIdle();  // the alerts they asked for
    std::vector<std::shared_ptr<AlertView>> told;
    for (auto& alert : AlertView::visibleAlerts())
        if (std::find(before.begin(), before.end(), alert) == before.end()) told.push_back(alert);
    const auto answered = [&] {
        const auto shown = AlertView::visibleAlerts();
        return std::none_of(told.begin(), told.end(), [&](const auto& alert) {
            return std::find(shown.begin(), shown.end(), alert) != shown.end();
        });
    };
    if (answered()) return;
    // The request that ended the run is over; the next one ends it unanswered.
    impl_->quit = false;
    clearQuitRequest();
    while (!answered() && step(-1)) {
    }
}

void WindowHost::raise() {
    if (!impl_->window) return;
    if (impl_->minimised) SDL_RestoreWindow(impl_->window);
    SDL_RaiseWindow(impl_->window);
    SDL_PumpEvents();  // the requests go out before the next sleep
}

double WindowHost::windowScale() const { return impl_->scale; }
Point WindowHost::pointForWindowPixel(double x, double y) const { return impl_->toPoint(x, y); }
uint32_t WindowHost::windowID() const { return impl_->window ? SDL_GetWindowID(impl_->window) : 0; }
std::string WindowHost::title() const { return impl_->title; }
uint64_t WindowHost::framesDrawn() const { return impl_->frames; }
const render::Frame& WindowHost::lastFrame() const { return impl_->frame; }
const Region& WindowHost::lastDamage() const { return impl_->lastDamage; }

bool WindowHost::snapshot(const std::string& path) {
    auto& d = *impl_;
    if (!d.window) return false;
    RunLoop::main().runUntilIdle();
    d.syncWindowState();
    if (d.needsFrame()) d.drawFrame();
    SDL_PumpEvents();
    return d.frame.writePNG(path);
}

unsigned long WindowHost::nativeWindow() const { return impl_->window ? x11WindowOf(impl_->window) : 0; }

}  // namespace kit::host
