/*
 * Turns calls to FFmpeg functions into calls through a table of function pointers, with no change
 * at the call sites. One list of library and function pairs drives it: expanded inside
 * FFmpegTable, it gives a pointer member per function, typed from FFmpeg's own prototype, and the
 * loader fills the single shared table, `ffmpeg`. The defines at the end then replace each plain
 * name with its table member. The order matters: the prototypes must be parsed first, the table
 * next while the names still mean the real functions, and the defines last. Code parsed before the
 * defines keeps the real names and would need FFmpeg at link time.
 */
#pragma once
// The media layer's sources include FFmpeg through this header, after their other includes.
// FFmpeg is not linked into the programs: its libraries are opened when first needed
// (MediaLibraries.h), and each function the layer calls is looked up then into one table.
// Below FFmpeg's headers, every such function name stands for its entry in the table, so
// that calls read as plain FFmpeg calls. A call may only run once the libraries it needs
// are loaded (loadMediaLibraries); the entry points of the layer make sure of that.
//
// A function used anywhere in the media layer is listed twice here: in
// QV_FFMPEG_FUNCTIONS (library, name) and as a #define. One missing from the list does not
// compile; one missing as a #define shows as an undefined symbol when the application
// links, since it links no FFmpeg library. Inline functions of FFmpeg's headers that call
// into a library (avio_tell) are not used: their bodies call the library directly.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avutil.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// X(library, function): the library as MediaLibrary names it.
#define QV_FFMPEG_FUNCTIONS(X) \
    X(avutil, av_audio_fifo_alloc) \
    X(avutil, av_audio_fifo_free) \
    X(avutil, av_audio_fifo_read) \
    X(avutil, av_audio_fifo_size) \
    X(avutil, av_audio_fifo_write) \
    X(avutil, av_buffer_create) \
    X(avutil, av_channel_layout_compare) \
    X(avutil, av_channel_layout_copy) \
    X(avutil, av_channel_layout_default) \
    X(avutil, av_channel_layout_uninit) \
    X(avutil, av_dict_free) \
    X(avutil, av_dict_get) \
    X(avutil, av_dict_set) \
    X(avutil, av_frame_alloc) \
    X(avutil, av_frame_free) \
    X(avutil, av_frame_get_buffer) \
    X(avutil, av_frame_ref) \
    X(avutil, av_frame_unref) \
    X(avutil, av_free) \
    X(avutil, av_freep) \
    X(avutil, av_log_format_line2) \
    X(avutil, av_log_get_level) \
    X(avutil, av_log_set_callback) \
    X(avutil, av_log_set_level) \
    X(avutil, av_malloc) \
    X(avutil, av_pix_fmt_desc_get) \
    X(avutil, av_strdup) \
    X(avutil, av_strerror) \
    X(swscale, sws_freeContext) \
    X(swscale, sws_getCachedContext) \
    X(swscale, sws_getCoefficients) \
    X(swscale, sws_scale) \
    X(swscale, sws_setColorspaceDetails) \
    X(swresample, swr_alloc_set_opts2) \
    X(swresample, swr_convert) \
    X(swresample, swr_free) \
    X(swresample, swr_get_delay) \
    X(swresample, swr_get_out_samples) \
    X(swresample, swr_init) \
    X(avcodec, av_packet_alloc) \
    X(avcodec, av_packet_clone) \
    X(avcodec, av_packet_free) \
    X(avcodec, av_packet_rescale_ts) \
    X(avcodec, av_packet_unref) \
    X(avcodec, avcodec_alloc_context3) \
    X(avcodec, avcodec_find_decoder) \
    X(avcodec, avcodec_find_encoder) \
    X(avcodec, avcodec_find_encoder_by_name) \
    X(avcodec, avcodec_flush_buffers) \
    X(avcodec, avcodec_free_context) \
    X(avcodec, avcodec_get_name) \
    X(avcodec, avcodec_open2) \
    X(avcodec, avcodec_parameters_alloc) \
    X(avcodec, avcodec_parameters_copy) \
    X(avcodec, avcodec_parameters_free) \
    X(avcodec, avcodec_parameters_from_context) \
    X(avcodec, avcodec_parameters_to_context) \
    X(avcodec, avcodec_receive_frame) \
    X(avcodec, avcodec_receive_packet) \
    X(avcodec, avcodec_send_frame) \
    X(avcodec, avcodec_send_packet) \
    X(avformat, av_find_best_stream) \
    X(avformat, av_find_input_format) \
    X(avformat, av_index_search_timestamp) \
    X(avformat, av_interleaved_write_frame) \
    X(avformat, av_read_frame) \
    X(avformat, av_stream_get_side_data) \
    X(avformat, av_stream_new_side_data) \
    X(avformat, av_write_trailer) \
    X(avformat, avformat_alloc_context) \
    X(avformat, avformat_alloc_output_context2) \
    X(avformat, avformat_close_input) \
    X(avformat, avformat_find_stream_info) \
    X(avformat, avformat_free_context) \
    X(avformat, avformat_index_get_entries_count) \
    X(avformat, avformat_index_get_entry) \
    X(avformat, avformat_new_stream) \
    X(avformat, avformat_open_input) \
    X(avformat, avformat_seek_file) \
    X(avformat, avformat_write_header) \
    X(avformat, avio_alloc_context) \
    X(avformat, avio_closep) \
    X(avformat, avio_context_free) \
    X(avformat, avio_open2) \
    X(avformat, avio_seek) \
    X(avformat, avio_size) \
    X(avdevice, avdevice_register_all)

namespace kit::media::detail {

// The members start as null and follow the order of the list, grouped by library. Nothing checks a
// pointer at the call, so a call made before its library is loaded goes through a null pointer.
// The loader and the callers share one instance, and a new row in the list adds its member here by
// itself.
struct FFmpegTable {
// X(avutil, av_free) becomes `decltype(&::av_free) av_free_ = nullptr;`. The operand of decltype
// is not evaluated, so naming the function here leaves no symbol for the linker to find. Taking
// the type from the header also means that a call with wrong arguments fails to compile just as a
// direct call would. The trailing underscore keeps the member's name a different token from the
// macro defined below; `library` is not used in this expansion.
#define QV_FFMPEG_ENTRY(library, function) decltype(&::function) function##_ = nullptr;
    // This expansion has to stay above the defines: below them `::function` would have its name
    // replaced by the parenthesised table expression and no longer compile. An expansion of the
    // list further down can still use a name directly with # or ##, since those operators take the
    // argument before it is replaced.
    QV_FFMPEG_FUNCTIONS(QV_FFMPEG_ENTRY)
#undef QV_FFMPEG_ENTRY
};

// Filled by the loader, library by library, before loadMediaLibraries reports success.
extern FFmpegTable ffmpeg;

}  // namespace kit::media::detail

// The macros take no parameters, so a bare name also works as a value, for example as a callback,
// giving the pointer held at that moment. The leading :: lets the expression resolve from any
// namespace. The preprocessor replaces each later use of the token, whatever its scope: a variable
// or member of the same name would be rewritten too, and a call spelt `::av_free(p)` does not
// compile.
#define av_audio_fifo_alloc (::kit::media::detail::ffmpeg.av_audio_fifo_alloc_)
#define av_audio_fifo_free (::kit::media::detail::ffmpeg.av_audio_fifo_free_)
#define av_audio_fifo_read (::kit::media::detail::ffmpeg.av_audio_fifo_read_)
#define av_audio_fifo_size (::kit::media::detail::ffmpeg.av_audio_fifo_size_)
#define av_audio_fifo_write (::kit::media::detail::ffmpeg.av_audio_fifo_write_)
#define av_buffer_create (::kit::media::detail::ffmpeg.av_buffer_create_)
#define av_channel_layout_compare (::kit::media::detail::ffmpeg.av_channel_layout_compare_)
// A layout with a custom channel order owns allocated memory, so it is copied with this function
// and released with av_channel_layout_uninit; plain struct assignment would leave two owners of
// one map.
#define av_channel_layout_copy (::kit::media::detail::ffmpeg.av_channel_layout_copy_)
#define av_channel_layout_default (::kit::media::detail::ffmpeg.av_channel_layout_default_)
#define av_channel_layout_uninit (::kit::media::detail::ffmpeg.av_channel_layout_uninit_)
#define av_dict_free (::kit::media::detail::ffmpeg.av_dict_free_)
#define av_dict_get (::kit::media::detail::ffmpeg.av_dict_get_)
#define av_dict_set (::kit::media::detail::ffmpeg.av_dict_set_)
#define av_frame_alloc (::kit::media::detail::ffmpeg.av_frame_alloc_)
// FrameDeleter in FFmpeg.h goes through this entry, so destroying a FramePtr that holds a frame
// needs avutil loaded. An empty one does not, because unique_ptr skips its deleter for null.
#define av_frame_free (::kit::media::detail::ffmpeg.av_frame_free_)
#define av_frame_get_buffer (::kit::media::detail::ffmpeg.av_frame_get_buffer_)
#define av_frame_ref (::kit::media::detail::ffmpeg.av_frame_ref_)
#define av_frame_unref (::kit::media::detail::ffmpeg.av_frame_unref_)
#define av_free (::kit::media::detail::ffmpeg.av_free_)
// Takes the address of the pointer and sets it to null. The parameter is a void*, so passing the
// pointer itself also compiles and corrupts memory.
#define av_freep (::kit::media::detail::ffmpeg.av_freep_)
#define av_log_format_line2 (::kit::media::detail::ffmpeg.av_log_format_line2_)
#define av_log_get_level (::kit::media::detail::ffmpeg.av_log_get_level_)
#define av_log_set_callback (::kit::media::detail::ffmpeg.av_log_set_callback_)
#define av_log_set_level (::kit::media::detail::ffmpeg.av_log_set_level_)
#define av_malloc (::kit::media::detail::ffmpeg.av_malloc_)
#define av_pix_fmt_desc_get (::kit::media::detail::ffmpeg.av_pix_fmt_desc_get_)
#define av_strdup (::kit::media::detail::ffmpeg.av_strdup_)
#define av_strerror (::kit::media::detail::ffmpeg.av_strerror_)
// FFmpeg accepts a null context here, but the call still goes through the table: a destructor that
// reaches it needs swscale loaded even when it has nothing to free.
#define sws_freeContext (::kit::media::detail::ffmpeg.sws_freeContext_)
// May free the context passed in and return another when the sizes or formats differ, so the
// result must replace the stored pointer. A new context does not carry over colour details set on
// the old one.
#define sws_getCachedContext (::kit::media::detail::ffmpeg.sws_getCachedContext_)
#define sws_getCoefficients (::kit::media::detail::ffmpeg.sws_getCoefficients_)
#define sws_scale (::kit::media::detail::ffmpeg.sws_scale_)
#define sws_setColorspaceDetails (::kit::media::detail::ffmpeg.sws_setColorspaceDetails_)
#define swr_alloc_set_opts2 (::kit::media::detail::ffmpeg.swr_alloc_set_opts2_)
#define swr_convert (::kit::media::detail::ffmpeg.swr_convert_)
#define swr_free (::kit::media::detail::ffmpeg.swr_free_)
#define swr_get_delay (::kit::media::detail::ffmpeg.swr_get_delay_)
#define swr_get_out_samples (::kit::media::detail::ffmpeg.swr_get_out_samples_)
#define swr_init (::kit::media::detail::ffmpeg.swr_init_)
// Packets come from avcodec while frames come from avutil, so makePacket needs one library more
// than makeFrame.
#define av_packet_alloc (::kit::media::detail::ffmpeg.av_packet_alloc_)
#define av_packet_clone (::kit::media::detail::ffmpeg.av_packet_clone_)
#define av_packet_free (::kit::media::detail::ffmpeg.av_packet_free_)
#define av_packet_rescale_ts (::kit::media::detail::ffmpeg.av_packet_rescale_ts_)
#define av_packet_unref (::kit::media::detail::ffmpeg.av_packet_unref_)
#define avcodec_alloc_context3 (::kit::media::detail::ffmpeg.avcodec_alloc_context3_)
#define avcodec_find_decoder (::kit::media::detail::ffmpeg.avcodec_find_decoder_)
#define avcodec_find_encoder (::kit::media::detail::ffmpeg.avcodec_find_encoder_)
#define avcodec_find_encoder_by_name (::kit::media::detail::ffmpeg.avcodec_find_encoder_by_name_)
// A decoder drained with a null packet takes new packets again after this call; it is also what
// drops pictures held from before a seek.
#define avcodec_flush_buffers (::kit::media::detail::ffmpeg.avcodec_flush_buffers_)
#define avcodec_free_context (::kit::media::detail::ffmpeg.avcodec_free_context_)
#define avcodec_get_name (::kit::media::detail::ffmpeg.avcodec_get_name_)
#define avcodec_open2 (::kit::media::detail::ffmpeg.avcodec_open2_)
#define avcodec_parameters_alloc (::kit::media::detail::ffmpeg.avcodec_parameters_alloc_)
#define avcodec_parameters_copy (::kit::media::detail::ffmpeg.avcodec_parameters_copy_)
#define avcodec_parameters_free (::kit::media::detail::ffmpeg.avcodec_parameters_free_)
#define avcodec_parameters_from_context (::kit::media::detail::ffmpeg.avcodec_parameters_from_context_)
#define avcodec_parameters_to_context (::kit::media::detail::ffmpeg.avcodec_parameters_to_context_)
#define avcodec_receive_frame (::kit::media::detail::ffmpeg.avcodec_receive_frame_)
#define avcodec_receive_packet (::kit::media::detail::ffmpeg.avcodec_receive_packet_)
#define avcodec_send_frame (::kit::media::detail::ffmpeg.avcodec_send_frame_)
#define avcodec_send_packet (::kit::media::detail::ffmpeg.avcodec_send_packet_)
#define av_find_best_stream (::kit::media::detail::ffmpeg.av_find_best_stream_)
#define av_find_input_format (::kit::media::detail::ffmpeg.av_find_input_format_)
#define av_index_search_timestamp (::kit::media::detail::ffmpeg.av_index_search_timestamp_)
#define av_interleaved_write_frame (::kit::media::detail::ffmpeg.av_interleaved_write_frame_)
#define av_read_frame (::kit::media::detail::ffmpeg.av_read_frame_)
#define av_stream_get_side_data (::kit::media::detail::ffmpeg.av_stream_get_side_data_)
#define av_stream_new_side_data (::kit::media::detail::ffmpeg.av_stream_new_side_data_)
#define av_write_trailer (::kit::media::detail::ffmpeg.av_write_trailer_)
#define avformat_alloc_context (::kit::media::detail::ffmpeg.avformat_alloc_context_)
#define avformat_alloc_output_context2 (::kit::media::detail::ffmpeg.avformat_alloc_output_context2_)
// Leaves a caller-supplied AVIOContext open, so its owner frees that separately, after this call.
#define avformat_close_input (::kit::media::detail::ffmpeg.avformat_close_input_)
#define avformat_find_stream_info (::kit::media::detail::ffmpeg.avformat_find_stream_info_)
#define avformat_free_context (::kit::media::detail::ffmpeg.avformat_free_context_)
#define avformat_index_get_entries_count (::kit::media::detail::ffmpeg.avformat_index_get_entries_count_)
#define avformat_index_get_entry (::kit::media::detail::ffmpeg.avformat_index_get_entry_)
#define avformat_new_stream (::kit::media::detail::ffmpeg.avformat_new_stream_)
// On failure it frees the context passed in and sets the caller's pointer to null; a
// caller-supplied AVIOContext still has to be released.
#define avformat_open_input (::kit::media::detail::ffmpeg.avformat_open_input_)
#define avformat_seek_file (::kit::media::detail::ffmpeg.avformat_seek_file_)
#define avformat_write_header (::kit::media::detail::ffmpeg.avformat_write_header_)
#define avio_alloc_context (::kit::media::detail::ffmpeg.avio_alloc_context_)
#define avio_closep (::kit::media::detail::ffmpeg.avio_closep_)
// Frees the context but not its buffer. FFmpeg may have replaced the buffer given to
// avio_alloc_context, so the one to free is the context's current `buffer`.
#define avio_context_free (::kit::media::detail::ffmpeg.avio_context_free_)
#define avio_open2 (::kit::media::detail::ffmpeg.avio_open2_)
// With offset 0 and SEEK_CUR this returns the current position, which gives the value of avio_tell
// while staying within the table.
#define avio_seek (::kit::media::detail::ffmpeg.avio_seek_)
// Gives a negative error code when the input cannot tell its size, so the result needs a check
// before it is compared with an offset.
#define avio_size (::kit::media::detail::ffmpeg.avio_size_)
// The one entry taken from avdevice; calls to the other entries do not depend on that library. Its
// devices can be found by av_find_input_format once this has run.
#define avdevice_register_all (::kit::media::detail::ffmpeg.avdevice_register_all_)
