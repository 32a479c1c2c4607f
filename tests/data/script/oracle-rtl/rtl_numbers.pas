program rtlnumbers;
var
  i: Integer;
  c: string;
begin
  PrintLn(Round(2.5));
  PrintLn(Round(3.5));
  PrintLn(Round(-2.5));
  PrintLn(Round(2.6));
  PrintLn(Round(-7.4));
  PrintLn(Trunc(-1.7));
  PrintLn(Trunc(1.7));
  PrintLn(Trunc(123456.99));
  PrintLn(Abs(-3));
  PrintLn(Abs(-2.5));
  PrintLn(Abs(4.25));
  PrintLn(Int(-2.75));
  PrintLn(Frac(2.75));
  PrintLn(Ord('A'));
  PrintLn(Ord(True));
  PrintLn(Ord(False));
  PrintLn(Chr(66));
  PrintLn(Ord(Chr(200)));
  PrintLn(Pred(10));
  PrintLn(Succ(10));
  c := '';
  for i := 0 to 4 do
    c := c + Chr(Ord('a') + i * 2);
  PrintLn(c);
  PrintLn(Round(Abs(-10.5)) + Trunc(2.9));
end.
