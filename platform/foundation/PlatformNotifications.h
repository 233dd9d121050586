#pragma once
// Names of the notifications the platform itself posts (application life cycle,
// keyboard, device, audio session, capture, players) and the user-info keys they
// carry. The hosts, the UI kit and the media kit post them on the default centre;
// screens observe them.

namespace kit {

// Application life cycle (object: none).
inline constexpr char UIApplicationDidFinishLaunchingNotification[] = "UIApplicationDidFinishLaunchingNotification";
inline constexpr char UIApplicationWillResignActiveNotification[] = "UIApplicationWillResignActiveNotification";
inline constexpr char UIApplicationDidBecomeActiveNotification[] = "UIApplicationDidBecomeActiveNotification";
inline constexpr char UIApplicationDidEnterBackgroundNotification[] = "UIApplicationDidEnterBackgroundNotification";
inline constexpr char UIApplicationWillEnterForegroundNotification[] = "UIApplicationWillEnterForegroundNotification";
inline constexpr char UIApplicationWillTerminateNotification[] = "UIApplicationWillTerminateNotification";
inline constexpr char UIApplicationDidReceiveMemoryWarningNotification[] =
    "UIApplicationDidReceiveMemoryWarningNotification";

// Keyboard. User info: the end frame {"x","y","width","height"} in points, the
// animation duration in seconds and the animation curve (an integer).
inline constexpr char UIKeyboardWillShowNotification[] = "UIKeyboardWillShowNotification";
inline constexpr char UIKeyboardDidShowNotification[] = "UIKeyboardDidShowNotification";
inline constexpr char UIKeyboardWillHideNotification[] = "UIKeyboardWillHideNotification";
inline constexpr char UIKeyboardDidHideNotification[] = "UIKeyboardDidHideNotification";
inline constexpr char UIKeyboardWillChangeFrameNotification[] = "UIKeyboardWillChangeFrameNotification";
inline constexpr char UIKeyboardFrameBeginUserInfoKey[] = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr char UIKeyboardFrameEndUserInfoKey[] = "UIKeyboardFrameEndUserInfoKey";
inline constexpr char UIKeyboardAnimationDurationUserInfoKey[] = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr char UIKeyboardAnimationCurveUserInfoKey[] = "UIKeyboardAnimationCurveUserInfoKey";

// Device (object: none). The orientation is read from the device information.
inline constexpr char UIDeviceOrientationDidChangeNotification[] = "UIDeviceOrientationDidChangeNotification";

// Text input (object: the text field or text view).
inline constexpr char UITextFieldTextDidChangeNotification[] = "UITextFieldTextDidChangeNotification";
inline constexpr char UITextViewTextDidChangeNotification[] = "UITextViewTextDidChangeNotification";

// Audio session. Route change: user info reason (integer). Interruption: user info
// type (1 began, 0 ended) and, at the end, the option (1 = should resume).
inline constexpr char AVAudioSessionRouteChangeNotification[] = "AVAudioSessionRouteChangeNotification";
inline constexpr char AVAudioSessionRouteChangeReasonKey[] = "AVAudioSessionRouteChangeReasonKey";
inline constexpr char AVAudioSessionInterruptionNotification[] = "AVAudioSessionInterruptionNotification";
inline constexpr char AVAudioSessionInterruptionTypeKey[] = "AVAudioSessionInterruptionTypeKey";
inline constexpr char AVAudioSessionInterruptionOptionKey[] = "AVAudioSessionInterruptionOptionKey";

// Capture (object: the session or the device).
inline constexpr char AVCaptureSessionRuntimeErrorNotification[] = "AVCaptureSessionRuntimeErrorNotification";
inline constexpr char AVCaptureSessionErrorKey[] = "AVCaptureSessionErrorKey";
inline constexpr char AVCaptureDeviceSubjectAreaDidChangeNotification[] =
    "AVCaptureDeviceSubjectAreaDidChangeNotification";

// Players. Item end (object: the player item); movie player (object: the player),
// the end carries its reason (0 ended, 1 error, 2 user exited) in user info.
inline constexpr char AVPlayerItemDidPlayToEndTimeNotification[] = "AVPlayerItemDidPlayToEndTimeNotification";
inline constexpr char AVPlayerItemFailedToPlayToEndTimeNotification[] =
    "AVPlayerItemFailedToPlayToEndTimeNotification";
inline constexpr char MPMoviePlayerPlaybackStateDidChangeNotification[] =
    "MPMoviePlayerPlaybackStateDidChangeNotification";
inline constexpr char MPMoviePlayerLoadStateDidChangeNotification[] = "MPMoviePlayerLoadStateDidChangeNotification";
inline constexpr char MPMoviePlayerPlaybackDidFinishNotification[] = "MPMoviePlayerPlaybackDidFinishNotification";
inline constexpr char MPMoviePlayerPlaybackDidFinishReasonUserInfoKey[] =
    "MPMoviePlayerPlaybackDidFinishReasonUserInfoKey";

// Large video decoders (object: none), on the main thread: a decoder of pictures above
// 1080p is about to open while none was open or waited for (kit::media::LargeDecoderTurn,
// the first turn held): it will take 100 MB and more, so the caches give back what is not
// on screen (the image cache's pictures, the drawing thread's kept pixels), made again
// when drawn.
inline constexpr char kLargeDecoderWillOpenNotification[] = "kLargeDecoderWillOpenNotification";

// Reachability (object: none; user info "reachable" bool and "networkType" text).
inline constexpr char kReachabilityChangedNotification[] = "kNetworkReachabilityChangedNotification";

}  // namespace kit
