// The spooler's job side: documents written with StartDocPrinterW ...
// EndDocPrinter, the queue (GetJobW, SetJobW, EnumJobsW) and its life
// across processes.
#include <sys/wait.h>
#include <unistd.h>

#include "gdi_test.h"

namespace {

// Helpers for spooling raw documents and reading the job queue; handles from Open join printers_
// so the base class closes them.
class JobsTest : public GdiTest {
 protected:
  // Returns the job id from StartDocPrinterW, or 0 when it fails; the datatype is always RAW.
  DWORD StartJob(HANDLE h, const char16_t* doc) {
    std::u16string name(doc), type(u"RAW");
    DOC_INFO_1W info = {name.data(), nullptr, type.data()};
    return StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
  }
  // Succeeds only when the call succeeds and every byte is reported written.
  bool Write(HANDLE h, const std::string& bytes) {
    DWORD written = 0;
    return WritePrinter(h, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()), &written) &&
           written == bytes.size();
  }
  template <class Info>
  std::vector<BYTE> GetJob(HANDLE h, DWORD id, DWORD level) {
    DWORD needed = 0;
    EXPECT_FALSE(GetJobW(h, id, level, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_GE(needed, sizeof(Info));
    std::vector<BYTE> buf(needed);
    EXPECT_TRUE(GetJobW(h, id, level, buf.data(), needed, &needed));
    return buf;
  }
  std::vector<DWORD> QueueIds(HANDLE h) {
    DWORD needed = 0, count = 0;
    // First call only reports the size for jobs 0 to 99 at level 1; its result is not checked.
    EnumJobsW(h, 0, 100, 1, nullptr, 0, &needed, &count);
    // The extra byte keeps the buffer non-empty when the queue is empty and needed is 0.
    std::vector<BYTE> buf(needed + 1);
    EXPECT_TRUE(EnumJobsW(h, 0, 100, 1, buf.data(), needed, &needed, &count));
    std::vector<DWORD> ids;
    // The JOB_INFO_1W records sit as an array at the start of the buffer, with their strings after
    // them.
    for (DWORD i = 0; i < count; ++i) ids.push_back(reinterpret_cast<JOB_INFO_1W*>(buf.data())[i].JobId);
    return ids;
  }
  HANDLE Open() {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
    printers_.push_back(h);
    return h;
  }
};

TEST_F(JobsTest, DocumentBecomesACompleteJobWithItsBytesAndFields) {
  HANDLE h = Printer();
  const DWORD id = StartJob(h, u"letter.doc");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(Spl_GetHandleJob(h), id);
  // While a document is open on a handle, a second StartDocPrinterW on it returns 0.
  EXPECT_EQ(StartJob(h, u"second"), 0u);  // one document per handle
  ASSERT_TRUE(StartPagePrinter(h));
  ASSERT_TRUE(Write(h, "hello "));
  // The explicit length keeps the embedded NUL, so this write is 3 bytes.
  ASSERT_TRUE(Write(h, std::string("\0\x1b" "E", 3)));
  ASSERT_TRUE(EndPagePrinter(h));
  {
    std::vector<BYTE> buf = GetJob<JOB_INFO_1W>(h, id, 1);
    const JOB_INFO_1W* j = reinterpret_cast<const JOB_INFO_1W*>(buf.data());
    EXPECT_EQ(j->JobId, id);
    EXPECT_EQ(std::u16string(j->pPrinterName), kPrinter);
    EXPECT_EQ(std::u16string(j->pDocument), u"letter.doc");
    EXPECT_EQ(std::u16string(j->pDatatype), u"RAW");
    EXPECT_NE(std::u16string(j->pUserName), u"");
    EXPECT_EQ(std::u16string(j->pMachineName).rfind(u"\\\\", 0), 0u);
    // Until EndDocPrinter runs, the job reports itself as spooling.
    EXPECT_EQ(j->Status, static_cast<DWORD>(JOB_STATUS_SPOOLING));
    EXPECT_EQ(j->Position, 1u);
    EXPECT_EQ(j->TotalPages, 1u);
    EXPECT_GE(j->Submitted.wYear, 2024);
  }
  ASSERT_TRUE(EndDocPrinter(h));
  EXPECT_EQ(Spl_GetHandleJob(h), 0u);
  std::vector<BYTE> buf = GetJob<JOB_INFO_2W>(h, id, 2);
  const JOB_INFO_2W* j = reinterpret_cast<const JOB_INFO_2W*>(buf.data());
  EXPECT_EQ(j->Status, 0u);
  // The size counts both writes: 6 bytes of "hello " plus 3 bytes.
  EXPECT_EQ(j->Size, 9u);
  EXPECT_EQ(std::u16string(j->pDriverName), u"Test Driver");
  EXPECT_EQ(std::u16string(j->pPrintProcessor), u"winprint");
  char path[512];
  ASSERT_TRUE(Spl_GetJobSpoolFile(id, path, sizeof path));
  EXPECT_EQ(ReadFile(path), std::string("hello \0\x1b" "E", 9));
  // An unknown job id and an unsupported level (3) fail with different error codes.
  EXPECT_FALSE(GetJobW(h, id + 100, 1, buf.data(), static_cast<DWORD>(buf.size()), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(GetJobW(h, id, 3, buf.data(), static_cast<DWORD>(buf.size()), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

TEST_F(JobsTest, WritesWithoutADocumentFail) {
  // written starts at a non-zero value so the test sees the call reset it to 0.
  DWORD written = 7;
  char byte = 'x';
  EXPECT_FALSE(WritePrinter(Printer(), &byte, 1, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(EndDocPrinter(Printer()));
  // Level 2 is rejected for its level before the null info pointer matters.
  EXPECT_FALSE(StartDocPrinterW(Printer(), 2, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

// What each command does to a job that is still spooling and to one that
// is complete.
TEST_F(JobsTest, SetJobCommandsFollowTheJobsState) {
  // One row gives a SetJobW command, whether the job is still spooling when the command is sent,
  // and the status expected afterwards.
  struct Case {
    DWORD command;
    bool spooling;
    DWORD expectStatus;  // (DWORD)-1: the job is gone
  };
  const Case cases[] = {
      {JOB_CONTROL_PAUSE, false, JOB_STATUS_PAUSED},
      {JOB_CONTROL_PAUSE, true, JOB_STATUS_SPOOLING | JOB_STATUS_PAUSED},
      {JOB_CONTROL_RESTART, false, JOB_STATUS_RESTART},
      {JOB_CONTROL_DELETE, true, JOB_STATUS_SPOOLING | JOB_STATUS_DELETING},
      {JOB_CONTROL_CANCEL, true, JOB_STATUS_SPOOLING | JOB_STATUS_DELETING},
      {JOB_CONTROL_DELETE, false, static_cast<DWORD>(-1)},
      {JOB_CONTROL_SENT_TO_PRINTER, false, JOB_STATUS_PRINTED},
      {JOB_CONTROL_RETAIN, false, JOB_STATUS_RETAINED},
  };
  HANDLE writer = Printer();
  // Commands go through a second handle, so the writer's document can stay open across them.
  HANDLE admin = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << c.command << (c.spooling ? " spooling" : " complete"));
    const DWORD id = StartJob(writer, u"job");
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(Write(writer, "data"));
    if (!c.spooling) {
      ASSERT_TRUE(EndDocPrinter(writer));
    }
    ASSERT_TRUE(SetJobW(admin, id, 0, nullptr, c.command));
    DWORD needed = 0;
    JOB_INFO_1W j[4] = {};
    // Four records give room for the strings that follow the first record.
    const BOOL found = GetJobW(admin, id, 1, reinterpret_cast<LPBYTE>(j), sizeof j, &needed);
    if (c.expectStatus == static_cast<DWORD>(-1)) {
      EXPECT_FALSE(found);
    } else {
      ASSERT_TRUE(found);
      EXPECT_EQ(j[0].Status, c.expectStatus);
    }
    if (c.spooling) {
      // A deleted job refuses further data; its end removes it.
      const bool deleting = c.expectStatus & JOB_STATUS_DELETING;
      DWORD written = 0;
      char byte = 'x';
      EXPECT_EQ(WritePrinter(writer, &byte, 1, &written) != FALSE, !deleting);
      if (deleting) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_CANCELLED));
      }
      ASSERT_TRUE(EndDocPrinter(writer));
      if (deleting) {
        EXPECT_FALSE(GetJobW(admin, id, 1, reinterpret_cast<LPBYTE>(j), sizeof j, &needed));
      }
    }
    // Each case ends by calling Spl_RemoveJob on its id, whatever state the case left the job in.
    Spl_RemoveJob(id);
  }
  // An id that no job has fails with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(SetJobW(admin, 999999, 0, nullptr, JOB_CONTROL_PAUSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(JobsTest, QueueOrderFollowsPriorityThenArrival) {
  HANDLE h = Printer();
  std::vector<DWORD> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(StartJob(h, u"doc"));
    ASSERT_TRUE(EndDocPrinter(h));
  }
  EXPECT_EQ(QueueIds(h), ids);
  JOB_INFO_1W info = {};
  info.Priority = 50;
  // Level 1 with command 0 changes only the priority; setting 50 must move the third job to the
  // front.
  ASSERT_TRUE(SetJobW(h, ids[2], 1, reinterpret_cast<LPBYTE>(&info), 0));
  EXPECT_EQ(QueueIds(h), (std::vector<DWORD>{ids[2], ids[0], ids[1]}));
  DWORD needed = 0, count = 0;
  std::vector<BYTE> buf(4096);
  // FirstJob 1 with NoJobs 1 asks for the second entry of the queue, which is ids[0] at Position
  // 2.
  ASSERT_TRUE(EnumJobsW(h, 1, 1, 1, buf.data(), static_cast<DWORD>(buf.size()), &needed, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(reinterpret_cast<JOB_INFO_1W*>(buf.data())->JobId, ids[0]);
  EXPECT_EQ(reinterpret_cast<JOB_INFO_1W*>(buf.data())->Position, 2u);
  // Another printer's queue is its own.
  HANDLE other = AddPrinter(u"Other Printer");
  EXPECT_TRUE(QueueIds(other).empty());
  // A job cannot be deleted through a printer it does not belong to.
  EXPECT_FALSE(SetJobW(other, ids[0], 0, nullptr, JOB_CONTROL_DELETE));
}

TEST_F(JobsTest, AbortAndClosingTheHandleLeaveNoJob) {
  HANDLE h = Open();
  const DWORD aborted = StartJob(h, u"aborted");
  ASSERT_TRUE(Write(h, "partial"));
  char path[512];
  ASSERT_TRUE(Spl_GetJobSpoolFile(aborted, path, sizeof path));
  ASSERT_TRUE(AbortPrinter(h));
  EXPECT_NE(access(path, F_OK), 0);
  ASSERT_NE(StartJob(h, u"closed"), 0u);
  // Closing the handle while a document is still open must leave no job either.
  ASSERT_TRUE(ClosePrinter(h));
  // The handle is already closed, so it is removed from printers_ before TearDown closes that
  // list.
  printers_.pop_back();
  EXPECT_TRUE(QueueIds(Printer()).empty());
}

TEST_F(JobsTest, JobsLiveInTheStoreAcrossProcesses) {
  const DWORD id = StartJob(Printer(), u"shared");
  ASSERT_TRUE(EndDocPrinter(Printer()));
  // A child process sees the job; a child that dies while spooling leaves
  // nothing behind.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child reports through its exit code: 10 to 12 for a failed step, otherwise the job count.
  // _exit skips test-framework and static cleanup in the forked copy.
  if (pid == 0) {
    HANDLE h = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr)) _exit(10);
    std::u16string name(u"orphan");
    DOC_INFO_1W info = {name.data(), nullptr, nullptr};
    if (!StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info))) _exit(11);
    DWORD needed = 0, count = 0;
    std::vector<BYTE> buf(4096);
    if (!EnumJobsW(h, 0, 10, 1, buf.data(), 4096, &needed, &count)) _exit(12);
    _exit(static_cast<int>(count));  // the shared job and its own
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // Two jobs: the parent's finished one and the child's own open document.
  EXPECT_EQ(WEXITSTATUS(status), 2);
  // Once the child has exited, only the parent's job is left in the queue.
  EXPECT_EQ(QueueIds(Printer()), std::vector<DWORD>{id});
}

TEST_F(JobsTest, CompletionCallbackNamesTheJobAndPrinter) {
  struct Seen {
    DWORD job = 0;
    std::u16string printer;
  } seen;
  // The lambda captures nothing, so it converts to a plain function pointer; ctx carries &seen.
  Spl_SetJobCompleteCallback(
      [](DWORD job, LPCWSTR printer, void* ctx) {
        auto* s = static_cast<Seen*>(ctx);
        s->job = job;
        s->printer = printer;
      },
      &seen);
  const DWORD id = StartJob(Printer(), u"cb");
  // The callback has not run while the document is still open.
  EXPECT_EQ(seen.job, 0u);
  ASSERT_TRUE(EndDocPrinter(Printer()));
  // The callback is removed before seen, which lives on the stack, goes out of scope.
  Spl_SetJobCompleteCallback(nullptr, nullptr);
  EXPECT_EQ(seen.job, id);
  EXPECT_EQ(seen.printer, kPrinter);
}

}  // namespace
