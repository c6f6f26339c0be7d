// The Java side of props_bench: java.util.Properties.load of one catalog
// file inside one long-lived JVM, timed by the JVM itself and driven over
// stdin, so that props_bench can take turns between its own loads and these.
//
//   java PropertiesLoadBench.java <catalog>
//
// Each line on stdin is "<source> <count>": source "memory" loads the
// catalog count times from a ByteArrayInputStream over its bytes (read once
// at start), "file" count times from a FileInputStream on the file. Each
// load makes a new Properties, as props_bench makes a new table. The answer
// is one line, "<elapsed nanoseconds of the whole batch> <entries of the
// last table>". The JVM exits at the end of stdin; an unknown line is an
// error (exit status 2).
import java.io.BufferedReader;
import java.io.ByteArrayInputStream;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Properties;

public class PropertiesLoadBench {
  public static void main(String[] args) throws IOException {
    final String path = args[0];
    final byte[] bytes = Files.readAllBytes(Paths.get(path));
    BufferedReader commands =
        new BufferedReader(new InputStreamReader(System.in, StandardCharsets.US_ASCII));
    PrintStream out = new PrintStream(System.out, false, "US-ASCII");
    String line;
    while ((line = commands.readLine()) != null) {
      String[] words = line.trim().split(" ");
      boolean memory = words[0].equals("memory");
      if (words.length != 2 || !(memory || words[0].equals("file"))) {
        System.err.println("PropertiesLoadBench: unknown command: " + line);
        System.exit(2);
      }
      int count = Integer.parseInt(words[1]);
      int entries = 0;
      long start = System.nanoTime();
      for (int i = 0; i < count; i++) {
        Properties properties = new Properties();
        try (InputStream in =
            memory ? new ByteArrayInputStream(bytes) : new FileInputStream(path)) {
          properties.load(in);
        }
        entries = properties.size();
      }
      long elapsed = System.nanoTime() - start;
      out.println(elapsed + " " + entries);
      out.flush();
    }
  }
}
