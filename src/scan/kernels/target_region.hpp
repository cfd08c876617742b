// A target region: every function declared between GRIDSIM_BEGIN_TARGET(t)
// and GRIDSIM_END_TARGET is compiled for target t, a list of instruction
// set extensions as gnu::target spells it. An instruction set's whole text
// (its primitives, the generic code included over them, its kernel type)
// then carries its target written once. Templates declared inside keep it
// wherever they are instantiated: that is how the kernel table compiles
// each kernel's entry points for the kernel (target_code in
// generic/common.inc). Include every header before the region opens, or
// its inline functions take the target too.
#pragma once

#define GRIDSIM_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define GRIDSIM_BEGIN_TARGET(extensions)                                                                               \
    GRIDSIM_PRAGMA(clang attribute push(__attribute__((target(extensions))), apply_to = function))
#define GRIDSIM_END_TARGET GRIDSIM_PRAGMA(clang attribute pop)
#elif defined(__GNUC__)
#define GRIDSIM_BEGIN_TARGET(extensions) GRIDSIM_PRAGMA(GCC push_options) GRIDSIM_PRAGMA(GCC target(extensions))
#define GRIDSIM_END_TARGET GRIDSIM_PRAGMA(GCC pop_options)
#endif
