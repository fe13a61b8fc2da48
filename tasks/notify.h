// The one-way channel from the tasks to the user interface: the log, progress and cancel
// callbacks that the tasks hand to the library, and the posting functions through which the
// tasks report. Every report becomes a message posted to the registered main window
// (platform/message_channel.h); with no main window registered, reports are dropped.
//
// Messages and what they carry:
//   WM_TASK_STATUS    text: a step text; the page shows it as its status line and as a log line
//   WM_TASK_LOG       text: appended to the log unchanged (it carries its own line breaks);
//                     lParam 1: a line of the library, wParam its level (OnLibraryLog); lParam 0:
//                     a line of the task's own (wParam 0)
//   WM_TASK_PROGRESS  wParam: percentage 0..100
//   WM_CONNECT_DONE   wParam: 1 the connect succeeded, 0 it failed or was cancelled
//   WM_UPGRADE_DONE   wParam: 1 the upgrade or dump failed, 0 it succeeded;
//                     lParam: 1 the cancel flag was set, else 0
//   WM_BURN_BEGIN     nothing: the burn starts, nothing can be cancelled until WM_UPGRADE_DONE
//   WM_TASK_PLAN      nothing: the upgrade or dump task has published its plan in the context
//                     (tasks/task_plan.h); it stays as it is until the next task starts
//   WM_TASK_STEP      wParam: the index of the plan step that begins; its status text follows
//   WM_TASK_WIRE      wParam: the payload bytes the running transfer step puts on the line (the
//                     encoded form's length when it travels encoded); before its first percentage
//   WM_TASK_HANDSHAKE wParam 0: the port is open and the handshake begins waiting for the STB's
//                     answer (the STB is to be switched on); wParam 1: the STB answered
// The status code that ended a task is in the context (taskResult) when WM_CONNECT_DONE or
// WM_UPGRADE_DONE arrives.
// A text travels in PostedMessage::text, owned by the message: the handler frees it by letting
// the message go; a window that re-posts a message to a page moves it on unchanged. Texts are
// 8-bit, never cut.
#pragma once

#include <cstdint>

inline constexpr unsigned kWmApp = 0x8000;  // the first private application message number
inline constexpr unsigned WM_TASK_STATUS = kWmApp + 100;
inline constexpr unsigned WM_TASK_LOG = kWmApp + 101;
inline constexpr unsigned WM_TASK_PROGRESS = kWmApp + 102;
inline constexpr unsigned WM_CONNECT_DONE = kWmApp + 103;
inline constexpr unsigned WM_UPGRADE_DONE = kWmApp + 104;
inline constexpr unsigned WM_BURN_BEGIN = kWmApp + 105;
inline constexpr unsigned WM_TASK_PLAN = kWmApp + 106;
inline constexpr unsigned WM_TASK_STEP = kWmApp + 107;
inline constexpr unsigned WM_TASK_WIRE = kWmApp + 108;
inline constexpr unsigned WM_TASK_HANDSHAKE = kWmApp + 109;

// Posts a copy of `text`: WM_TASK_STATUS when isStatus is non-zero, WM_TASK_LOG when it is 0.
void PostTaskText(const char* text, int isStatus);
// Posts the text of status code `code` followed by "\r\n" as a WM_TASK_LOG; nothing when the
// code has no text.
void PostErrorText(int code);
// Posts WM_TASK_PROGRESS with the percentage.
void PostProgress(int percentage);
// Posts a message without text (WM_CONNECT_DONE, WM_UPGRADE_DONE, WM_BURN_BEGIN, WM_TASK_PLAN,
// WM_TASK_STEP, WM_TASK_WIRE, WM_TASK_HANDSHAKE).
void PostTaskMessage(unsigned message, uintptr_t wParam, intptr_t lParam);

// The library's log callback: drops the line when `level`, compared unsigned, is below the
// context's warningLevel (or when there is no context); otherwise formats it printf-style and
// posts it as a WM_TASK_LOG with the level in wParam and 1 in lParam.
void OnLibraryLog(int level, const char* format, ...);
// The library's progress callback: PostProgress, at most once per 100 ms within a run of
// percentages (0, 100 and the first after any other message always go out; a repeat of the last
// one posted never does). `context` is not used: the posts go to the one registered window.
void OnLibraryProgress(void* context, int percentage);
// The library's wire byte count of a transfer: posts WM_TASK_WIRE.
void OnLibraryWireBytes(int bytes);
// The library's cancel poll: the cancel flag g_cancelRequested, 0 or 1. `context` is not used.
int IsCancelRequested(void* context);
