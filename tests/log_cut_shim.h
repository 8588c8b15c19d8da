/* Cutting a log short while pagehit-extract's counting library reads it, in
 * extract_test (log_cut_shim.c). */
#ifndef PAGEHIT_TESTS_LOG_CUT_SHIM_H
#define PAGEHIT_TESTS_LOG_CUT_SHIM_H

#ifdef __cplusplus
extern "C"
{
#endif

  /* The next read that reaches offset at cuts the file at path to to bytes:
   * before the read, and as long as it was again after it, or else (before 0)
   * after it. path must stay valid until the cut. */
  void CutLogWhenRead(const char* path, long long at, long long to, int before);

  /* Whether the cut is still to come; it no longer is afterwards. */
  int LogCutWaits(void);

#ifdef __cplusplus
}
#endif

#endif
