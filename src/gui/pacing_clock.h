// The pacing clock: a 2 kHz Allegro timer feeding a semaphore, so that the dialog runner
// can sleep between two steps instead of polling.
#pragma once

#include "platform/semaphore.h"

// BPS_TO_TIMER(2000): about 2002 ticks a second, one wait unit of two ticks ~ 1 ms.
constexpr long PACING_TIMER_SPEED = 596;
// Length of one tick: 596 of Allegro's 1193181 timer units a second.
constexpr long PACING_TICK_MICROSECONDS = 499;
// Ticks the semaphore stores for waits to come (about 50 ms).
constexpr int PACING_MAX_TICKS = 100;

extern SEMAPHORE *pacing_semaphore;
extern int pacing_timer_running;

// 0 when the timer runs, 1 when Allegro refused the timer, 2 when no semaphore was made.
int pacing_timer_start();
void pacing_tick();
void pacing_wait(int n);
