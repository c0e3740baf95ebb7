// Clang's thread-safety attributes, which let the compiler check that a
// field is touched only with its lock held, and that a function that needs
// a lock is called with it (the thread-safety preset builds with
// -Wthread-safety and makes every finding an error). Other compilers see
// nothing.
#ifndef MATRIS_PLATFORM_THREAD_ANNOTATIONS_H_
#define MATRIS_PLATFORM_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define MATRIS_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define MATRIS_THREAD_ATTRIBUTE(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(x) MATRIS_THREAD_ATTRIBUTE(capability(x))
// A type whose objects hold a lock from construction to destruction.
#define SCOPED_CAPABILITY MATRIS_THREAD_ATTRIBUTE(scoped_lockable)
// A field read or written only with the lock held.
#define GUARDED_BY(x) MATRIS_THREAD_ATTRIBUTE(guarded_by(x))
// A pointer whose target is read or written only with the lock held.
#define PT_GUARDED_BY(x) MATRIS_THREAD_ATTRIBUTE(pt_guarded_by(x))
// A function called only with the lock held, which it leaves held.
#define REQUIRES(...) MATRIS_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// A function called only without the lock, which it may take itself.
#define EXCLUDES(...) MATRIS_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
// A function that takes the lock, or lets it go.
#define ACQUIRE(...) MATRIS_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) MATRIS_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) MATRIS_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
// A function that returns the lock (the one a scoped lock holds).
#define RETURN_CAPABILITY(x) MATRIS_THREAD_ATTRIBUTE(lock_returned(x))
// A function whose body the analysis skips: say why where it is used.
#define NO_THREAD_SAFETY_ANALYSIS MATRIS_THREAD_ATTRIBUTE(no_thread_safety_analysis)

#endif  // MATRIS_PLATFORM_THREAD_ANNOTATIONS_H_
