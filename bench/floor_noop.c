/* floor_noop: the least work an up-to-date check of directories can do.
 *
 * Usage: floor_noop [-t THREADS] SRC_DIR DST_DIR [SRC_DIR DST_DIR]...
 *        floor_noop [-t THREADS] -f PAIRS_FILE
 *
 * For each pair, reads the entries of SRC_DIR and makes one fstatat of each
 * source file and one of the file of the same name in DST_DIR, comparing the
 * modification times.  Nothing is copied; the counts go to standard output.
 * A pairs file holds one "SRC_DIR<TAB>DST_DIR" per line.
 *
 * With -t 1 (the default) one thread reads and stats, entry by entry.  With
 * -t T the work is shared by T threads that make the same calls:
 *  - directories named on the command line: the main thread only reads them
 *    and hands the names, in batches as they come, to the T threads that
 *    stat them;
 *  - a pairs file: the T threads walk it, each taking the next whole pair
 *    from a shared queue, opening and listing both of its directories and
 *    statting its names, so that up to T directories are in flight at once;
 *    a thread in a large directory hands batches of its names to threads
 *    that found the queue empty.
 * It is the reference against which an update tool's no-op run is measured,
 * on one thread and on several.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

struct pair {
  const char *src, *dst;
  int srcfd, dstfd;
};

static struct pair* pairs;
static size_t npairs;

static int older(const struct stat* dst, const struct stat* src) {
  if (dst->st_mtim.tv_sec != src->st_mtim.tv_sec) return dst->st_mtim.tv_sec < src->st_mtim.tv_sec;
  return dst->st_mtim.tv_nsec < src->st_mtim.tv_nsec;
}

static void fail(const char* what, const char* name) {
  fprintf(stderr, "floor_noop: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

/* 1: up to date, 0: stale, -1: not a regular source file */
static int check_one(const struct pair* p, const char* name) {
  struct stat s, d;
  if (fstatat(p->srcfd, name, &s, 0) != 0 || !S_ISREG(s.st_mode)) return -1;
  return fstatat(p->dstfd, name, &d, 0) == 0 && !older(&d, &s);
}

static void open_pair(struct pair* p) {
  p->srcfd = open(p->src, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (p->srcfd < 0) fail("open directory", p->src);
  p->dstfd = open(p->dst, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (p->dstfd < 0) fail("open directory", p->dst);
}

static DIR* open_listing(const struct pair* p) {
  DIR* dir = fdopendir(dup(p->srcfd));
  if (!dir) fail("fdopendir", p->src);
  return dir;
}

static void run_single(unsigned long* same, unsigned long* stale) {
  for (size_t i = 0; i < npairs; i++) {
    struct pair* p = &pairs[i];
    open_pair(p);
    DIR* dir = open_listing(p);
    for (;;) {
      errno = 0;
      struct dirent* e = readdir(dir);
      if (e == NULL) break;
      if (e->d_name[0] == '.') continue;
      int r = check_one(p, e->d_name);
      if (r == 1)
        ++*same;
      else if (r == 0)
        ++*stale;
    }
    if (errno != 0) fail("readdir", p->src);
    closedir(dir);
    close(p->srcfd);
    close(p->dstfd);
  }
}

/* Names travel from the reader to the workers in blocks; a block is full at
 * BLOCK_ITEMS names or when its arena has no room for one more long name. */
#define BLOCK_ITEMS 4096
#define BLOCK_ARENA (BLOCK_ITEMS * 40)
#define PUBLISH_EVERY 64
#define CLAIM 32

struct item {
  unsigned pair;
  unsigned name;
};

struct block {
  struct item items[BLOCK_ITEMS];
  char arena[BLOCK_ARENA];
  size_t count, used;
  size_t published;   /* under the lock */
  int closed;         /* under the lock: the reader moved on */
  struct block* next; /* under the lock */
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t more = PTHREAD_COND_INITIALIZER;
static struct block* claim_block; /* under the lock */
static size_t claim_next;         /* under the lock */
static int reading_done;          /* under the lock */
static unsigned long total_same, total_stale;

static struct block* new_block(void) {
  struct block* b = calloc(1, sizeof *b);
  if (!b) fail("allocate", "block");
  return b;
}

static void publish(struct block* b, struct block* next, int done) {
  pthread_mutex_lock(&lock);
  b->published = b->count;
  if (next) {
    b->closed = 1;
    b->next = next;
  }
  if (done) reading_done = 1;
  pthread_cond_broadcast(&more);
  pthread_mutex_unlock(&lock);
}

static void* worker(void* arg) {
  (void)arg;
  unsigned long same = 0, stale = 0;
  for (;;) {
    pthread_mutex_lock(&lock);
    struct block* b;
    size_t from, to;
    for (;;) {
      b = claim_block;
      if (claim_next < b->published) break;
      if (b->closed) {
        claim_block = b->next;
        claim_next = 0;
        continue;
      }
      if (reading_done) break;
      pthread_cond_wait(&more, &lock);
    }
    if (claim_next >= b->published) {
      pthread_mutex_unlock(&lock);
      break;
    }
    from = claim_next;
    to = b->published - from > CLAIM ? from + CLAIM : b->published;
    claim_next = to;
    pthread_mutex_unlock(&lock);
    for (size_t i = from; i < to; i++) {
      int r = check_one(&pairs[b->items[i].pair], b->arena + b->items[i].name);
      if (r == 1)
        same++;
      else if (r == 0)
        stale++;
    }
  }
  pthread_mutex_lock(&lock);
  total_same += same;
  total_stale += stale;
  pthread_mutex_unlock(&lock);
  return NULL;
}

static void run_threads(unsigned threads, unsigned long* same, unsigned long* stale) {
  /* Every directory stays open until the workers are through. */
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  struct block* b = new_block();
  claim_block = b;
  pthread_t* tid = calloc(threads, sizeof *tid);
  if (!tid) fail("allocate", "threads");
  for (unsigned t = 0; t < threads; t++)
    if ((errno = pthread_create(&tid[t], NULL, worker, NULL)) != 0)
      fail("pthread_create", "worker");
  for (size_t i = 0; i < npairs; i++) {
    struct pair* p = &pairs[i];
    open_pair(p);
    DIR* dir = open_listing(p);
    for (;;) {
      errno = 0;
      struct dirent* e = readdir(dir);
      if (e == NULL) break;
      if (e->d_name[0] == '.') continue;
      size_t len = strlen(e->d_name) + 1;
      if (b->count == BLOCK_ITEMS || b->used + len > BLOCK_ARENA) {
        struct block* n = new_block();
        publish(b, n, 0);
        b = n;
      }
      memcpy(b->arena + b->used, e->d_name, len);
      b->items[b->count].pair = (unsigned)i;
      b->items[b->count].name = (unsigned)b->used;
      b->count++;
      b->used += len;
      if (b->count % PUBLISH_EVERY == 0) publish(b, NULL, 0);
    }
    if (errno != 0) fail("readdir", p->src);
    closedir(dir);
  }
  publish(b, NULL, 1);
  for (unsigned t = 0; t < threads; t++) pthread_join(tid[t], NULL);
  *same = total_same;
  *stale = total_stale;
}

/* The walker of a pairs file.  A thread takes the next pair, reads its source
 * listing and stats the names batch by batch as they come; while some thread
 * has nothing to do, a full batch is handed over instead.  A pair's
 * directories are closed by whichever thread finishes its last batch. */
#define WALK_ITEMS 64
#define WALK_ARENA (WALK_ITEMS * 40)

struct walk_batch {
  size_t pair;
  size_t count, used;
  unsigned name[WALK_ITEMS];
  char arena[WALK_ARENA];
  struct walk_batch* next; /* under walk_lock */
};

static pthread_mutex_t walk_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t walk_more = PTHREAD_COND_INITIALIZER;
static struct walk_batch* walk_handed; /* under walk_lock */
static size_t walk_next_pair;          /* under walk_lock */
static unsigned walk_readers;          /* under walk_lock: threads inside a listing */
static atomic_uint walk_idle;          /* threads waiting for work */
static atomic_uint* walk_refs;         /* per pair: the reader and its handed batches */

static struct walk_batch* new_walk_batch(void) {
  struct walk_batch* b = malloc(sizeof *b);
  if (!b) fail("allocate", "batch");
  return b;
}

static void release_pair(size_t i) {
  if (atomic_fetch_sub(&walk_refs[i], 1) == 1) {
    close(pairs[i].srcfd);
    close(pairs[i].dstfd);
  }
}

static void check_batch(struct walk_batch* b, unsigned long* same, unsigned long* stale) {
  for (size_t k = 0; k < b->count; k++) {
    int r = check_one(&pairs[b->pair], b->arena + b->name[k]);
    if (r == 1)
      ++*same;
    else if (r == 0)
      ++*stale;
  }
  b->count = b->used = 0;
}

static void hand_over(struct walk_batch* b) {
  atomic_fetch_add(&walk_refs[b->pair], 1);
  pthread_mutex_lock(&walk_lock);
  b->next = walk_handed;
  walk_handed = b;
  pthread_cond_signal(&walk_more);
  pthread_mutex_unlock(&walk_lock);
}

/* A full batch: handed over when someone is idle, else checked here.
 * Returns the batch to fill next. */
static struct walk_batch* flush_batch(struct walk_batch* b, unsigned long* same,
                                      unsigned long* stale) {
  if (atomic_load_explicit(&walk_idle, memory_order_relaxed) == 0) {
    check_batch(b, same, stale);
    return b;
  }
  size_t pair = b->pair;
  hand_over(b);
  b = new_walk_batch();
  b->pair = pair;
  b->count = b->used = 0;
  return b;
}

static struct walk_batch* walk_pair(size_t i, struct walk_batch* b, unsigned long* same,
                                    unsigned long* stale) {
  struct pair* p = &pairs[i];
  open_pair(p);
  atomic_store(&walk_refs[i], 1);
  DIR* dir = open_listing(p);
  b->pair = i;
  b->count = b->used = 0;
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(dir);
    if (e == NULL) break;
    if (e->d_name[0] == '.') continue;
    size_t len = strlen(e->d_name) + 1;
    if (b->count == WALK_ITEMS || b->used + len > WALK_ARENA) b = flush_batch(b, same, stale);
    memcpy(b->arena + b->used, e->d_name, len);
    b->name[b->count++] = (unsigned)b->used;
    b->used += len;
  }
  if (errno != 0) fail("readdir", p->src);
  closedir(dir);
  check_batch(b, same, stale);
  release_pair(i);
  return b;
}

static void* walker(void* arg) {
  (void)arg;
  unsigned long same = 0, stale = 0;
  struct walk_batch* own = new_walk_batch();
  pthread_mutex_lock(&walk_lock);
  for (;;) {
    if (walk_handed) {
      struct walk_batch* b = walk_handed;
      walk_handed = b->next;
      pthread_mutex_unlock(&walk_lock);
      size_t pair = b->pair;
      check_batch(b, &same, &stale);
      release_pair(pair);
      free(b);
      pthread_mutex_lock(&walk_lock);
    } else if (walk_next_pair < npairs) {
      size_t i = walk_next_pair++;
      walk_readers++;
      pthread_mutex_unlock(&walk_lock);
      own = walk_pair(i, own, &same, &stale);
      pthread_mutex_lock(&walk_lock);
      if (--walk_readers == 0 && walk_next_pair == npairs) pthread_cond_broadcast(&walk_more);
    } else if (walk_readers == 0) {
      break;
    } else {
      atomic_fetch_add(&walk_idle, 1);
      pthread_cond_wait(&walk_more, &walk_lock);
      atomic_fetch_sub(&walk_idle, 1);
    }
  }
  total_same += same;
  total_stale += stale;
  pthread_mutex_unlock(&walk_lock);
  free(own);
  return NULL;
}

static void run_walkers(unsigned threads, unsigned long* same, unsigned long* stale) {
  walk_refs = calloc(npairs, sizeof *walk_refs);
  pthread_t* tid = calloc(threads, sizeof *tid);
  if (!walk_refs || !tid) fail("allocate", "threads");
  for (unsigned t = 0; t < threads; t++)
    if ((errno = pthread_create(&tid[t], NULL, walker, NULL)) != 0)
      fail("pthread_create", "walker");
  for (unsigned t = 0; t < threads; t++) pthread_join(tid[t], NULL);
  *same = total_same;
  *stale = total_stale;
}

static void read_pairs(const char* file) {
  FILE* f = fopen(file, "r");
  if (!f) fail("open", file);
  size_t cap = 0;
  char* line = NULL;
  size_t len = 0;
  ssize_t got;
  while ((got = getline(&line, &len, f)) > 0) {
    if (line[got - 1] == '\n') line[--got] = '\0';
    if (got == 0) continue;
    char* tab = strchr(line, '\t');
    if (!tab) {
      fprintf(stderr, "floor_noop: %s: a line without a tab\n", file);
      exit(2);
    }
    *tab = '\0';
    if (npairs == cap) {
      cap = cap ? cap * 2 : 64;
      pairs = realloc(pairs, cap * sizeof *pairs);
      if (!pairs) fail("allocate", "pairs");
    }
    pairs[npairs].src = strdup(line);
    pairs[npairs].dst = strdup(tab + 1);
    npairs++;
  }
  fclose(f);
}

int main(int argc, char** argv) {
  unsigned threads = 1;
  const char* pairs_file = NULL;
  int opt;
  while ((opt = getopt(argc, argv, "t:f:")) != -1) {
    if (opt == 't')
      threads = (unsigned)strtoul(optarg, NULL, 10);
    else if (opt == 'f')
      pairs_file = optarg;
    else
      threads = 0;
  }
  int rest = argc - optind;
  if (threads == 0 || (pairs_file ? rest != 0 : (rest == 0 || rest % 2 != 0))) {
    fprintf(stderr,
            "usage: floor_noop [-t THREADS] SRC_DIR DST_DIR [SRC_DIR DST_DIR]...\n"
            "       floor_noop [-t THREADS] -f PAIRS_FILE\n");
    return 2;
  }
  if (pairs_file) {
    read_pairs(pairs_file);
  } else {
    npairs = (size_t)rest / 2;
    pairs = calloc(npairs, sizeof *pairs);
    if (!pairs) fail("allocate", "pairs");
    for (size_t i = 0; i < npairs; i++) {
      pairs[i].src = argv[optind + 2 * i];
      pairs[i].dst = argv[optind + 2 * i + 1];
    }
  }
  unsigned long same = 0, stale = 0;
  if (threads == 1)
    run_single(&same, &stale);
  else if (pairs_file)
    run_walkers(threads, &same, &stale);
  else
    run_threads(threads, &same, &stale);
  printf("%lu up to date, %lu stale\n", same, stale);
  return 0;
}
