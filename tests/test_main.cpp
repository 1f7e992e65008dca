// Test entry: puts the floating-point unit into the mode the Windows program
// runs in (on x87: 64-bit significands, round to nearest, all exceptions
// masked) before any test computes.
#include <gtest/gtest.h>

#if defined(__i386__) && defined(__linux__)
#include <fpu_control.h>
#endif

int main(int argc, char** argv) {
#if defined(__i386__) && defined(__linux__)
    fpu_control_t mode = _FPU_EXTENDED | _FPU_RC_NEAREST | _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM |
                         _FPU_MASK_UM | _FPU_MASK_PM;
    _FPU_SETCW(mode);
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
