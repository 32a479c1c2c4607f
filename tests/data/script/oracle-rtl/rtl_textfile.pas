program rtltextfile;
var
  f: TextFile;
  line: string;
  n: Integer;
begin
  AssignFile(f, 'rtl_textfile.tmp');
  Rewrite(f);
  Writeln(f, 'first');
  Writeln(f, 'second ', 2);
  Write(f, 'th');
  Write(f, 'ird');
  Writeln(f);
  CloseFile(f);
  Reset(f);
  n := 0;
  while not Eof(f) do
  begin
    Readln(f, line);
    n := n + 1;
    Print(n);
    PrintLn(': ' + line);
  end;
  CloseFile(f);
  Append(f);
  Writeln(f, 'fourth');
  CloseFile(f);
  Reset(f);
  n := 0;
  while not Eof(f) do
  begin
    Readln(f, line);
    n := n + 1;
  end;
  PrintLn(n);
  PrintLn(line);
  CloseFile(f);
  Erase(f);
end.
