/* Preloaded into tamsel-encode by its tests: pthread_create fails with
 * EAGAIN once TAMSEL_TEST_THREAD_LIMIT threads have started, as it does
 * under a low `ulimit -u`, which root cannot be given. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>

typedef int (*CreateFunction)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static atomic_int started;

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  const char* limit = getenv("TAMSEL_TEST_THREAD_LIMIT");
  if (limit != NULL && atomic_fetch_add(&started, 1) >= atoi(limit)) return EAGAIN;
  const CreateFunction real = (CreateFunction)dlsym(RTLD_NEXT, "pthread_create");
  return real(thread, attributes, start, argument);
}
