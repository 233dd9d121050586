/* FLOOR: the least a program that shows Chinese text must do. It starts fontconfig,
   Pango and Cairo, draws one line of Chinese into a 750 x 1334 surface and writes the
   PNG named by its argument. startup_bench times it next to the application.
   Built with FLOOR_WITH_CURL (startup_floor_curl) it also fetches the URL given as its
   second argument through libcurl before drawing: the least any program must do that
   shows a line and makes one request as the application does, its library loading
   included. */
#include <cairo.h>
#ifdef FLOOR_WITH_CURL
#include <curl/curl.h>
#endif
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#ifdef FLOOR_WITH_CURL
static size_t discard(char* data, size_t size, size_t count, void* user) {
    (void)data;
    (void)user;
    return size * count;
}
#endif

int main(int argc, char** argv) {
    if (argc < 2 || !FcInit()) return 2;
#ifdef FLOOR_WITH_CURL
    if (argc < 3 || curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 2;
    CURL* request = curl_easy_init();
    curl_easy_setopt(request, CURLOPT_URL, argv[2]);
    curl_easy_setopt(request, CURLOPT_WRITEFUNCTION, discard);
    CURLcode fetched = curl_easy_perform(request);
    curl_easy_cleanup(request);
    if (fetched != CURLE_OK) return 3;
#endif
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 750, 1334);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Noto Sans CJK SC 30px");
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, "欢迎来到趣微拉，发现身边的精彩视频", -1);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_move_to(cr, 40, 600);
    pango_cairo_show_layout(cr, layout);
    int failed = cairo_surface_write_to_png(surface, argv[1]) != CAIRO_STATUS_SUCCESS;
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return failed;
}
