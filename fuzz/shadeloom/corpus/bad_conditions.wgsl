1#ifdef A
#if N => 3
#else
#endif
#endif
#endif
#else
