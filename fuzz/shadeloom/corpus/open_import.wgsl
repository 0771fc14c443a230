#import a::{b
#ifdef Q
#endif
