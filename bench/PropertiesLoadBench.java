// The Java side of bench/props_bench.sh: java.util.Properties.load of one
// catalog file, inside one warm JVM, from a ByteArrayInputStream over the
// file's bytes and from a FileInputStream on the file. Warm-up rounds of
// both first (default 100 each), so that the timed rounds run compiled code;
// prints the medians of the timed rounds in MB/s (10^6 bytes per second), one
// line per source: by elapsed time, and by the CPU time of the whole process
// (every thread, the collector's included), which a busy machine disturbs
// less:
//
//   java_memory <elapsed MB/s> <CPU MB/s> <entries>
//   java_file   <elapsed MB/s> <CPU MB/s> <entries>
//
//   java PropertiesLoadBench.java <catalog> [warm-up rounds] [timed rounds]
import java.io.ByteArrayInputStream;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.lang.management.ManagementFactory;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.Properties;

public class PropertiesLoadBench {
  interface Source {
    InputStream open() throws IOException;
  }

  private static final com.sun.management.OperatingSystemMXBean OS =
      (com.sun.management.OperatingSystemMXBean) ManagementFactory.getOperatingSystemMXBean();

  private static int sink;

  // One load; elapsed[i] and cpu[i] get its times in nanoseconds.
  private static void once(Source source, long[] elapsed, long[] cpu, int i)
      throws IOException {
    long cpuStart = OS.getProcessCpuTime();
    long start = System.nanoTime();
    Properties properties = new Properties();
    try (InputStream in = source.open()) {
      properties.load(in);
    }
    elapsed[i] = System.nanoTime() - start;
    cpu[i] = OS.getProcessCpuTime() - cpuStart;
    sink += properties.size();
  }

  private static double medianRate(long[] times, long bytes) {
    long[] sorted = times.clone();
    Arrays.sort(sorted);
    int n = sorted.length;
    double t = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    return bytes / (t / 1e9) / 1e6;
  }

  private static void run(String name, Source source, long bytes, int rounds)
      throws IOException {
    long[] elapsed = new long[rounds];
    long[] cpu = new long[rounds];
    for (int i = 0; i < rounds; i++) once(source, elapsed, cpu, i);
    Properties check = new Properties();
    try (InputStream in = source.open()) {
      check.load(in);
    }
    System.out.printf("%-11s %.0f %.0f %d%n", name, medianRate(elapsed, bytes),
                      medianRate(cpu, bytes), check.size());
  }

  public static void main(String[] args) throws Exception {
    String path = args[0];
    int warmup = args.length > 1 ? Integer.parseInt(args[1]) : 100;
    int rounds = args.length > 2 ? Integer.parseInt(args[2]) : 21;
    byte[] bytes = Files.readAllBytes(Paths.get(path));
    Source memory = () -> new ByteArrayInputStream(bytes);
    Source file = () -> new FileInputStream(path);
    // Both sources through the same code until it is compiled and the heap
    // has settled: fewer rounds leave the first source measurably slower.
    long[] scratch = new long[1];
    for (int i = 0; i < warmup; i++) {
      once(memory, scratch, scratch, 0);
      once(file, scratch, scratch, 0);
    }
    run("java_memory", memory, bytes.length, rounds);
    run("java_file", file, bytes.length, rounds);
    if (sink == 42) System.out.println();
  }
}
