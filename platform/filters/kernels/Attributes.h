#pragma once
// KIT_KERNEL marks a row kernel: built for x86-64-v3 (AVX2, FMA) and for the baseline,
// the loader choosing by CPU. KIT_FILTERS_BASELINE_ONLY (a benchmark build) keeps the
// baseline alone. The thread sanitizer instruments the loader's choice, which runs
// before the sanitizer is set up and crashes: its builds keep the baseline alone too.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(KIT_FILTERS_BASELINE_ONLY) && \
    !defined(__SANITIZE_THREAD__)
#define KIT_KERNEL __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KIT_KERNEL
#endif
