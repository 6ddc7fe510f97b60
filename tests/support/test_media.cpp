/*
 * Runs ffmpeg on its own generated picture and sound sources to make short test videos, and builds
 * the sound expression for one such soundtrack.
 */
#include "support/test_media.hpp"

#include <QProcess>
#include <gtest/gtest.h>

namespace vz_test {

bool make_lavfi_video(const QString& path, double seconds, const QString& audio_expression) {
  const QString duration = QString::number(seconds, 'f', 3);
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg",
               {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                "testsrc2=size=320x180:rate=30:duration=" + duration, "-f", "lavfi", "-i",
                "aevalsrc='" + audio_expression + "':s=48000:d=" + duration, "-c:v", "libx264",
                "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k",
                "-shortest", path});
  // The exit code means something only after a normal exit, so that is tested first; the wait ends
  // after 120 s.
  if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
      ffmpeg.exitCode() != 0) {
    ADD_FAILURE() << "ffmpeg could not make " << path.toStdString() << ": "
                  << ffmpeg.readAllStandardError().toStdString() << ffmpeg.errorString().toStdString();
    return false;
  }
  return true;
}

QString beep_and_three_shots_expression() {
  // Each click: noise under an exponential decay of 2.5 ms, gated to 50 ms.
  QString expression = "0.003*(2*random(0)-1)+0.3*sin(2*PI*3000*t)*between(t,1.0,1.4)";
  for (const char* at : {"2.0", "2.5", "3.1"}) {
    // max() keeps the exponent at or below zero: without it, at t = 0 the click at 2.0 s would
    // give exp(800), which overflows to infinity, and infinity times the closed gate is not a
    // number.
    expression += QString("+0.97*(2*random(1)-1)*exp(-400*max(t-%1,0))*between(t,%1,%1+0.05)").arg(at);
  }
  return expression;
}

}  // namespace vz_test
