7#import a::{b
#ifdef Q
#endif
