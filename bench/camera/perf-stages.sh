#!/usr/bin/env bash
# The camera's CPU by stage, from a perf recording of camera_bench (run.sh
# with BENCH_PERF=FILE): the share of the bench process's cpu-clock samples
# in each stage (ffmpeg's process, which runs after it, is left out), and the
# bench process's context switches by what caused them (preempted by the
# machine's other work, or a wait) and by thread: each thread is named by the
# stage it spends most of its own CPU in (x264's slice threads, the
# conversion's helpers, the capture cycle, the writing thread).
#
#   bench/camera/perf-stages.sh perf.data [process name, default camera_bench]
set -euo pipefail
data=${1:?perf data file}
comm=${2:-camera_bench}

perf script -i "$data" --comms "$comm" -F comm,tid,event,ip,sym,dso 2>/dev/null | awk '
  function stage(   i, f) {
    if (n == 0) return "the rest"
    f = frame[1]
    if (f ~ /libx264/) return "x264"
    if (f ~ /Yuv420|LumaRow|PairRow|ChromaRow|TailPlain|Bgr0ToYuv/) return "YUV conversion"
    if (f ~ /CaptureRegion/) return "region capture (TScreenCamera::CaptureRegion)"
    if (f ~ /ScreenGrabber/) return "the grabber (ScreenGrabber)"
    if (f ~ /kernel/) {
      for (i = 1; i <= n; ++i) {
        if (frame[i] ~ /page_fault/) return "kernel: page faults"
        if (frame[i] ~ /futex|schedule|nanosleep|wake_up|ttwu|clock_nanosleep|poll|select/)
          return "kernel: switching, waking, sleeping"
      }
      return "kernel: other (system calls, copies)"
    }
    if (f ~ /libc\.so|libstdc/) return "C library (copies, locks)"
    if (f ~ /libav|libsw/) return "libavcodec, libavformat"
    return "the rest"
  }
  function cause(   i) {
    for (i = 1; i <= n; ++i)
      if (frame[i] ~ /irqentry_exit|asm_sysvec|preempt_schedule/) return "preempted (the machine is busy)"
    for (i = 1; i <= n; ++i)
      if (frame[i] !~ /kernel|libc\.so|libstdc|libpthread|\[unknown\]/) {
        s = frame[i]; sub(/^ *[0-9a-f]+ /, "", s); sub(/ \(.*$/, "", s); sub(/\(.*$/, "", s)
        return "waits in " s
      }
    return "waits (no caller of ours in the chain)"
  }
  function flush(   st) {
    if (event ~ /cpu-clock/) {
      st = stage(); cpu[st]++; cpus++; tcpu[tid]++
      if (st ~ /^kernel: switching/) tks[tid]++
      if (st !~ /^kernel|^C library|^the rest/) tstage[tid, st]++
    } else if (event ~ /context-switches/) {
      c = cause(); sw[c]++; sws++; tsw[tid]++
      if (c ~ /^preempted/) tpre[tid]++
    }
    n = 0; event = ""
  }
  /^[^ \t]/ { flush(); tid = $2; event = $3; tids[tid] = 1; next }
  /^[ \t]+[0-9a-f]+ / { frame[++n] = $0; next }
  END {
    flush()
    print "stage | share of the process'"'"'s CPU"
    print "---|---"
    for (s in cpu) printf "%s | %.1f %%\n", s, 100 * cpu[s] / cpus | "sort -t\"|\" -k2 -rn"
    close("sort -t\"|\" -k2 -rn")
    printf "\n%d context switches, %.1f %% of them preempted\n\n", sws, 100 * sw["preempted (the machine is busy)"] / sws
    # Threads by the stage they spend most of their own CPU in.
    for (t in tids) {
      best = "waiting only"; most = 0
      for (k in tstage) { split(k, part, SUBSEP); if (part[1] == t && tstage[k] > most) { most = tstage[k]; best = part[2] } }
      role[best]++; rcpu[best] += tcpu[t]; rks[best] += tks[t]; rsw[best] += tsw[t]; rpre[best] += tpre[t]
    }
    print "threads, by what they run | threads | share of the CPU | of it the kernel switching | switches | of them preempted"
    print "---|---|---|---|---|---"
    for (r in role) printf "%s | %d | %.1f %% | %.1f %% | %d | %d\n", r, role[r], 100 * rcpu[r] / cpus, 100 * rks[r] / cpus, rsw[r], rpre[r] | "sort -t\"|\" -k5 -rn"
  }'
