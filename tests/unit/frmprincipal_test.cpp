/*
 * Drives the window by calling directly what its timer, the download events and a worker thread
 * would call. A StatusText shared by test and window carries the status: refreshTimer copies it to
 * the label and, for one exact text, fills the bar. Requests from another thread wait in the
 * window's task queue until RunPending runs them on the calling thread.
 */
#include "window/frmprincipal.h"

#include <gtest/gtest.h>

#include <thread>

namespace rz {
namespace {

TEST(RefreshTimer, CopiesTheStatusAndKeepsTheWindowFullScreen) {
  StatusText status;
  Tfrmprincipal frm(status);
  EXPECT_EQ(frm.lbl_display(), "Texto");
  frm.refreshTimer();
  EXPECT_EQ(frm.lbl_display(), "");  // the design text is gone at the first tick
  EXPECT_TRUE(frm.fullScreen());
  EXPECT_TRUE(frm.maximized());
  status.Set("Conectando ao servidor WEB...");
  frm.refreshTimer();
  EXPECT_EQ(frm.lbl_display(), "Conectando ao servidor WEB...");
}

TEST(RefreshTimer, FillsTheBarOnlyOnTheExactWelcome) {
  StatusText status;
  Tfrmprincipal frm(status);
  frm.HTTPWorkBegin(1000);
  frm.HTTPWork(250);
  // This status ends in the welcome without being equal to it, so a substring match would wrongly
  // give 1000 instead of 250.
  status.Set("Sem conexão. Bem vindo!");
  frm.refreshTimer();
  EXPECT_EQ(frm.barradeProgresso().value, 250);
  status.Set("Bem vindo!");
  frm.refreshTimer();
  EXPECT_EQ(frm.barradeProgresso().value, 1000);
  frm.HTTPWork(10);  // a late download event lowers it until the next tick
  frm.refreshTimer();
  EXPECT_EQ(frm.barradeProgresso().value, 1000);
}

TEST(HttpWorkEvents, MoveTheBar) {
  StatusText status;
  Tfrmprincipal frm(status);
  EXPECT_EQ(frm.barradeProgresso().value, 100);  // full at start
  frm.HTTPWorkBegin(4096);
  EXPECT_EQ(frm.barradeProgresso().value, 0);
  EXPECT_EQ(frm.barradeProgresso().max, 4096);
  frm.HTTPWork(2048);
  EXPECT_EQ(frm.barradeProgresso().value, 2048);
  frm.HTTPWorkEnd();
  EXPECT_EQ(frm.barradeProgresso().value, 4096);
}

TEST(WindowRequests, TakeEffectOnlyOnTheWindowsThread) {
  StatusText status;
  Tfrmprincipal frm(status);
  // A plain int is enough: the worker alone increments it, and the test reads it after join.
  int wakeUps = 0;
  frm.tasks().SetWakeUp([&wakeUps] { ++wakeUps; });
  std::thread worker([&frm] {
    frm.PostShowPage(Page::tabinstalacao);
    frm.PostClose();
  });
  worker.join();
  EXPECT_EQ(frm.page(), Page::tabprincipal);
  EXPECT_FALSE(frm.closed());
  EXPECT_EQ(wakeUps, 2);
  EXPECT_EQ(frm.tasks().RunPending(), 2u);
  EXPECT_EQ(frm.page(), Page::tabinstalacao);
  EXPECT_TRUE(frm.closed());
}

TEST(TaskQueue, RunsInOrderAndLeavesTasksPostedMeanwhileForTheNextRound) {
  TaskQueue queue;
  std::string order;
  queue.Post([&] {
    order += "a";
    // Posted while a task is running: a queue that drained until empty would return 3 with "abc"
    // in the first round.
    queue.Post([&] { order += "c"; });
  });
  queue.Post([&] { order += "b"; });
  EXPECT_EQ(queue.RunPending(), 2u);
  EXPECT_EQ(order, "ab");
  EXPECT_EQ(queue.RunPending(), 1u);
  EXPECT_EQ(order, "abc");
}

}  // namespace
}  // namespace rz
