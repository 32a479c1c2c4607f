{ div truncates toward zero; mod takes the sign of the dividend }
var a, b;
begin
  a := 7; b := 2;
  PrintLn(a div b);
  PrintLn(a mod b);
  a := -7;
  PrintLn(a div b);
  PrintLn(a mod b);
  a := 7; b := -2;
  PrintLn(a div b);
  PrintLn(a mod b);
  a := -7;
  PrintLn(a div b);
  PrintLn(a mod b);
  a := 7;
  PrintLn(a / 2);
  PrintLn(a div 3);
  PrintLn(a mod 3);
  b := 0;
  try
    PrintLn(a div b);
    PrintLn('not here');
  except
    PrintLn('caught: ' + ExceptionMessage);
  end;
  try
    a := a mod b;
    PrintLn('not here');
  except
    PrintLn('mod caught');
  end;
  PrintLn('after');
  PrintLn(a);
end.
