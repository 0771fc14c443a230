0#define N 0x10
#define M -3
#if M < 0
v = #M + #{N};
#endif
#version 450
